// -xi and -xu on Linux, run as a user runs them: the real program starting and stopping the real
// drive service with its FUSE view, in a runtime, config and data folder of the test's own.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "driver_channel/mount_record.h"
#include "platform/posix/service_wire.h"
#include "support/process_env.h"
#include "support/temp_dir.h"

namespace {

const std::string kBinDir = CORVANTH_BIN_DIR;

// The mount points of the kernel's table at or under the folder.
std::vector<std::string> MountsUnder(const std::string& folder) {
  std::vector<std::string> found;
  std::ifstream table("/proc/self/mountinfo");
  for (std::string line; std::getline(table, line);) {
    std::istringstream fields(line);
    std::string id, parent, device, root, point;
    fields >> id >> parent >> device >> root >> point;
    if (point == folder || point.rfind(folder + "/", 0) == 0) found.push_back(point);
  }
  return found;
}

class ServiceSetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::access((kBinDir + "/corvanth").c_str(), X_OK), 0) << "corvanth is not built";
    ASSERT_EQ(::mkdir(runtime_.c_str(), 0700), 0);
    // The services started here end up children of this process, which reaps them.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  }
  void TearDown() override {
    const pid_t pid = ServicePid();
    if (pid > 0 && !ProcessGone(pid)) {
      ::kill(pid, SIGTERM);
      for (int i = 0; i < 500 && !ProcessGone(pid); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
  }

  // Runs corvanth with the arguments; its exit status, with stdout and stderr in *out.
  int Corvanth(const std::string& args, std::string* out) {
    return RunCommand(Quote(kBinDir + "/corvanth") + " " + args, out);
  }

  std::string Folder() const { return runtime_ + "/corvanth"; }
  std::string View() const { return Folder() + "/view"; }
  std::string Entry() const { return dir_.File("data") + "/applications/corvanth-mount.desktop"; }

  pid_t ServicePid() const {
    std::ifstream in(platform::posix::ServicePidPath(Folder()));
    pid_t pid = 0;
    return in >> pid ? pid : 0;
  }

  TempDir dir_;
  const std::string runtime_ = dir_.File("run");
  EnvVar runtimeVar_{"XDG_RUNTIME_DIR", runtime_};
  EnvVar configVar_{"XDG_CONFIG_HOME", dir_.File("config")};
  EnvVar dataVar_{"XDG_DATA_HOME", dir_.File("data")};
  EnvVar programVar_{"CORVANTH_VDRIVE_PROGRAM", kBinDir + "/corvanth-vdrive"};
  EnvVar langVar_{"LANG", "C"};
};

TEST_F(ServiceSetupTest, InstallStartsTheServiceThatTheDriveListReports) {
  std::string out;
  ASSERT_EQ(Corvanth("", &out), 0) << out;
  EXPECT_NE(out.find("Driver: not running\n"), std::string::npos) << out;
  EXPECT_EQ(ServicePid(), 0) << "the drive list started a service";

  ASSERT_EQ(Corvanth("-xi", &out), 0) << out;
  const pid_t pid = ServicePid();
  ASSERT_GT(pid, 0);
  EXPECT_FALSE(ProcessGone(pid));
  if (::access("/dev/fuse", R_OK | W_OK) == 0) {
    EXPECT_EQ(MountsUnder(View()), std::vector<std::string>{View()});
  }

  // Twice is harmless: the same service goes on.
  ASSERT_EQ(Corvanth("-xi", &out), 0) << out;
  EXPECT_EQ(out, "");
  EXPECT_EQ(ServicePid(), pid);

  ASSERT_EQ(Corvanth("", &out), 0) << out;
  EXPECT_NE(out.find("Driver: version 1.6, 1 drive\n"), std::string::npos) << out;
}

TEST_F(ServiceSetupTest, RemoveAfterAMountLeavesNoServiceNoViewAndNoRecord) {
  if (!HaveTool("genisoimage")) GTEST_SKIP() << "genisoimage is not installed";
  dir_.Write("content/readme.txt", "hello\n");
  const std::string image = dir_.File("disc.iso");
  std::string out;
  ASSERT_EQ(
      RunCommand("genisoimage -quiet -o " + Quote(image) + " " + Quote(dir_.File("content")), &out),
      0)
      << out;
  ASSERT_EQ(Corvanth("-xi", &out), 0) << out;
  ASSERT_EQ(Corvanth("-m:0 " + Quote(image), &out), 0) << out;
  std::wstring recorded;
  ASSERT_TRUE(ReadMountRecord(0, &recorded));
  const pid_t pid = ServicePid();
  ASSERT_GT(pid, 0);

  ASSERT_EQ(Corvanth("-xu", &out), 0) << out;
  EXPECT_TRUE(ProcessGone(pid));
  EXPECT_EQ(ServicePid(), 0);
  EXPECT_EQ(MountsUnder(View()), std::vector<std::string>{});
  EXPECT_FALSE(ReadMountRecord(0, &recorded));
  ASSERT_EQ(Corvanth("", &out), 0) << out;
  EXPECT_NE(out.find("Driver: not running\n"), std::string::npos) << out;

  // Nothing left to stop: again harmless.
  EXPECT_EQ(Corvanth("-xu", &out), 0) << out;
  EXPECT_EQ(ServicePid(), 0);
}

TEST_F(ServiceSetupTest, AServiceThatCannotStartIsReported) {
  const EnvVar missing("CORVANTH_VDRIVE_PROGRAM", dir_.File("no-such-service"));
  std::string out;
  EXPECT_EQ(Corvanth("-xi", &out), 1);
  EXPECT_NE(out.find("corvanth: the drive service"), std::string::npos) << out;
  EXPECT_EQ(ServicePid(), 0);
}

TEST_F(ServiceSetupTest, InstallWritesAValidDesktopEntryThatRemoveTakesAway) {
  std::string out;
  ASSERT_EQ(Corvanth("-xi", &out), 0) << out;
  std::ifstream in(Entry());
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("\nName=Mount in Corvanth\n"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("\nExec=\"" + kBinDir + "/corvanth\" -m: %f\n"), std::string::npos)
      << text.str();
  EXPECT_NE(text.str().find("application/x-cue;"), std::string::npos) << text.str();
  if (HaveTool("desktop-file-validate")) {
    EXPECT_EQ(RunCommand("desktop-file-validate " + Quote(Entry()), &out), 0) << out;
    EXPECT_EQ(out, "");
  }
  ASSERT_EQ(Corvanth("-xu", &out), 0) << out;
  EXPECT_NE(::access(Entry().c_str(), F_OK), 0);
}

}  // namespace
