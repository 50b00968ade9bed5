// The driver service as the program meets it on Linux: started on demand by the first adapter
// open, reached over its socket from several processes, refusing strangers, surviving clients
// that die halfway, and keeping its settings across restarts.
#include "vdrive/service.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "driver_channel/adapter.h"
#include "driver_channel/control.h"
#include "driver_channel/mount.h"
#include "driver_channel/mount_record.h"
#include "platform/bytes.h"
#include "platform/files.h"
#include "platform/posix/device_table.h"
#include "platform/posix/service_wire.h"
#include "platform/text.h"
#include "support/hand_described.h"
#include "support/process_env.h"
#include "support/temp_dir.h"

namespace {

const std::string kBinDir = CORVANTH_BIN_DIR;

class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::access(program_.c_str(), X_OK), 0) << "corvanth-vdrive is not built";
    ASSERT_EQ(::mkdir(runtime_.c_str(), 0700), 0);
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    ForgetAdapterPort();
  }
  void TearDown() override {
    StopService();
    StopEveryChild();
    ForgetAdapterPort();
  }

  // Every service a test started, and every helper still on its way to starting one, ends up a
  // child of this process (the subreaper): none of them outlives the test, whatever it found.
  static void StopEveryChild() {
    for (int round = 0; round < 500; ++round) {
      while (::waitpid(-1, nullptr, WNOHANG) > 0) {
      }
      std::vector<pid_t> children;
      for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream status(entry.path() / "status");
        std::string line;
        pid_t pid = 0, parent = 0;
        while (std::getline(status, line)) {
          if (line.rfind("Pid:", 0) == 0) pid = std::atoi(line.c_str() + 4);
          if (line.rfind("PPid:", 0) == 0) parent = std::atoi(line.c_str() + 5);
        }
        if (pid > 0 && parent == ::getpid()) children.push_back(pid);
      }
      if (children.empty()) return;
      for (pid_t pid : children) ::kill(pid, round < 300 ? SIGTERM : SIGKILL);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "children of the test do not stop";
  }

  std::string Folder() const { return runtime_ + "/corvanth"; }

  pid_t ServicePid() const {
    std::ifstream in(platform::posix::ServicePidPath(Folder()));
    pid_t pid = 0;
    return in >> pid ? pid : 0;
  }

  // Ends the service of this test and waits until it is gone.
  void StopService() {
    const pid_t pid = ServicePid();
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 500 && !ProcessGone(pid); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!ProcessGone(pid)) {
      ::kill(pid, SIGKILL);
      ADD_FAILURE() << "the service did not stop on SIGTERM";
    }
  }

  // A connection of our own to the service's socket, outside the posix layer.
  int RawConnect() const {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = platform::posix::ServiceSocketPath(Folder());
    std::strcpy(address.sun_path, path.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }

  platform::Handle Adapter() {
    const platform::Handle h = OpenAdapter();
    EXPECT_TRUE(platform::IsValidHandle(h));
    return h;
  }

  std::string MakeImage(const std::string& name, int sectors) {
    return dir_.Write(name, std::string(static_cast<std::size_t>(sectors) * 2048, 'x'));
  }

  TempDir dir_;
  const std::string runtime_ = dir_.File("run");
  const std::string program_ = kBinDir + "/corvanth-vdrive";
  EnvVar runtimeVar_{"XDG_RUNTIME_DIR", runtime_};
  EnvVar configVar_{"XDG_CONFIG_HOME", dir_.File("config")};
  EnvVar programVar_{"CORVANTH_VDRIVE_PROGRAM", program_};
};

TEST_F(ServiceTest, StartsOnDemandAndAnswersLikeTheDriver) {
  EXPECT_EQ(ServicePid(), 0);
  const platform::Handle h = Adapter();
  ASSERT_TRUE(platform::IsValidHandle(h));
  EXPECT_NE(ServicePid(), 0);
  EXPECT_EQ(RememberedAdapterPort(), static_cast<int>(platform::posix::kServicePort));
  EXPECT_TRUE(ReadDriverVersion(h).IsCompatible());
  EXPECT_EQ(QueryDriveCount(h), 1u);
  platform::CloseHandle(h);

  struct stat st {};
  ASSERT_EQ(::lstat(Folder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::lstat(platform::posix::ServiceSocketPath(Folder()).c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST_F(ServiceTest, AMountIsSeenFromAnotherProcessUntilUnmounted) {
  const std::string image = MakeImage("disc.iso", 4);
  platform::Handle h = Adapter();
  ASSERT_TRUE(
      MountImageWith(h, platform::FromUtf8(image).c_str(), 0, DescribeWholeFileAs<kMediaDvd>));
  platform::CloseHandle(h);

  // Another process, through its own adapter open.
  const pid_t child = ::fork();
  if (child == 0) {
    ForgetAdapterPort();
    const platform::Handle other = OpenAdapter();
    const bool mounted = platform::IsValidHandle(other) && QueryDriveState(other, 0) == 1;
    ::_exit(mounted ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  std::string out;
  ASSERT_EQ(RunCommand(kBinDir + "/corvanth-inspect drives", &out), 0) << out;
  EXPECT_EQ(out, "0\tmounted\t" + image + "\n");

  h = Adapter();
  EXPECT_TRUE(UnmountDrive(h, 0));
  platform::CloseHandle(h);
  ASSERT_EQ(RunCommand(kBinDir + "/corvanth-inspect drives", &out), 0) << out;
  EXPECT_EQ(out, "0\tempty\n");
}

TEST_F(ServiceTest, InspectMountsARealImageForEveryoneToSee) {
  const std::string tree = dir_.Write("tree/readme.txt", "a file on the disc\n");
  const std::string iso = dir_.File("real disc.iso");
  std::string out;
  if (RunCommand("xorriso -as mkisofs -quiet -o '" + iso + "' '" + dir_.File("tree") + "'", &out) !=
      0)
    GTEST_SKIP() << "xorriso is not available: " << out;
  const std::string inspect = kBinDir + "/corvanth-inspect";
  // Found beside the program this time, as a user's installation finds it.
  ASSERT_EQ(
      RunCommand("env -u CORVANTH_VDRIVE_PROGRAM " + inspect + " mount '" + iso + "' 0", &out), 0)
      << out;
  ASSERT_EQ(RunCommand(inspect + " drives", &out), 0) << out;
  EXPECT_EQ(out, "0\tmounted\t" + iso + "\n");
  ASSERT_EQ(RunCommand(inspect + " unmount 0", &out), 0) << out;
  ASSERT_EQ(RunCommand(inspect + " drives", &out), 0) << out;
  EXPECT_EQ(out, "0\tempty\n");
  std::wstring recorded;
  EXPECT_FALSE(ReadMountRecord(0, &recorded));
  EXPECT_NE(RunCommand(inspect + " mount '" + dir_.File("missing.iso") + "' 0", &out), 0);
}

TEST_F(ServiceTest, SettingsSurviveARestart) {
  platform::Handle h = Adapter();
  ASSERT_TRUE(platform::IsValidHandle(h));
  SetDriveCount(h, 5, 1);
  SetHideDrives(h, 1);
  ApplySettings(h);
  const std::string image = MakeImage("disc.iso", 1);
  ASSERT_TRUE(
      MountImageWith(h, platform::FromUtf8(image).c_str(), 4, DescribeWholeFileAs<kMediaDvd>));
  platform::CloseHandle(h);
  EXPECT_EQ(ReadHideDrivesSetting(), 1u) << "kept where the program reads it";

  StopService();
  h = Adapter();  // starts a new service
  ASSERT_TRUE(platform::IsValidHandle(h));
  EXPECT_EQ(QueryDriveCount(h), 5u);
  EXPECT_EQ(QueryDriveState(h, 4), 0) << "media do not outlive the service";
  SetHideDrives(h, 0);
  ApplySettings(h);
  platform::CloseHandle(h);
  EXPECT_EQ(ReadHideDrivesSetting(), 0u);
  const ServiceSettings saved = LoadServiceSettings(ServiceStatePath());
  EXPECT_EQ(saved.driveCount, 5u);
  EXPECT_FALSE(saved.hideDrives);
}

TEST_F(ServiceTest, ASecondServiceFindsTheFirstAndLeaves) {
  platform::Handle h = Adapter();
  ASSERT_TRUE(platform::IsValidHandle(h));
  const pid_t first = ServicePid();
  std::string out;
  EXPECT_EQ(RunCommand(program_, &out), 0) << out;
  EXPECT_NE(out.find("another service"), std::string::npos) << out;
  EXPECT_EQ(ServicePid(), first);
  EXPECT_TRUE(Identify(h)) << "the first one still serves its clients";
  platform::CloseHandle(h);
}

TEST_F(ServiceTest, ProcessesThatStartItTogetherShareOneService) {
  std::vector<pid_t> children;
  for (int i = 0; i < 4; ++i) {
    const pid_t child = ::fork();
    if (child == 0) {
      const platform::Handle h = OpenAdapter();
      ::_exit(platform::IsValidHandle(h) && Identify(h) ? 0 : 1);
    }
    children.push_back(child);
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const pid_t service = ServicePid();
  ASSERT_NE(service, 0);
  // Every service started but the one that serves has left again.
  int running = 0;
  for (int i = 0; i < 200; ++i) {
    running = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      std::ifstream status(entry.path() / "status");
      std::string line;
      bool ours = false;
      pid_t parent = 0;
      while (std::getline(status, line)) {
        if (line == "Name:\tcorvanth-vdrive") ours = true;
        if (line.rfind("PPid:", 0) == 0) parent = std::atoi(line.c_str() + 5);
        if (line.rfind("State:", 0) == 0 && line.find('Z') != std::string::npos) ours = false;
      }
      if (ours && parent == ::getpid()) ++running;
    }
    if (running == 1) break;
    for (pid_t pid; (pid = ::waitpid(-1, nullptr, WNOHANG)) > 0;) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(running, 1);
}

// Two programs open the adapter at once: the service the second one starts finds the first one
// holding the lock but not yet listening, and leaves. The second program waits for the first
// service instead of failing.
TEST_F(ServiceTest, AServiceThatIsStillGettingReadyIsWaitedFor) {
  std::string why;
  ASSERT_TRUE(platform::posix::PrepareServiceFolder(Folder(), &why)) << why;
  const int lock = ::open(platform::posix::ServiceLockPath(Folder()).c_str(),
                          O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);  // the first service, getting ready

  platform::Handle h = platform::kInvalidHandle;
  std::thread opener([&h] { h = OpenAdapter(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ::close(lock);  // ... and now it listens
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t first = ::fork();
  if (first == 0) {
    const std::string readyArgument = "--ready-fd=" + std::to_string(ready[1]);
    ::execl(program_.c_str(), program_.c_str(), readyArgument.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(ready[1]);
  char byte = 0;
  EXPECT_EQ(::read(ready[0], &byte, 1), 1) << "the first service is ready (and stopped at the end)";
  ::close(ready[0]);
  opener.join();
  ASSERT_TRUE(platform::IsValidHandle(h));
  EXPECT_TRUE(Identify(h));
  platform::CloseHandle(h);
  EXPECT_EQ(ServicePid(), first);
}

// A program started without standard input and output (as some launchers start it): the pipe on
// which the service says it is ready lands on those numbers and must still reach the service.
TEST_F(ServiceTest, StartsFromAProgramWithoutStandardDescriptors) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(0);
    ::close(1);
    const platform::Handle h = OpenAdapter();
    ::_exit(platform::IsValidHandle(h) && Identify(h) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Whatever the outcome, the service it started is stopped at the end.
  for (int i = 0; i < 300 && ServicePid() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

TEST_F(ServiceTest, ClientsAreServedSideBySide) {
  std::vector<std::thread> clients;
  std::atomic<int> failures{0};
  for (int i = 0; i < 4; ++i) {
    clients.emplace_back([&failures] {
      const platform::Handle h = OpenAdapter();
      for (int n = 0; n < 100; ++n)
        if (!Identify(h) || QueryDriveCount(h) != 1) ++failures;
      platform::CloseHandle(h);
    });
  }
  for (auto& t : clients) t.join();
  EXPECT_EQ(failures.load(), 0);
}

TEST_F(ServiceTest, WithoutAServiceProgramThereIsNoAdapterAndUnmountAllStillClears) {
  EnvVar missing("CORVANTH_VDRIVE_PROGRAM", dir_.File("no-such-program"));
  for (std::uint32_t d = 0; d < 7; ++d) RecordMount(d, L"/images/x.iso");
  EXPECT_FALSE(platform::IsValidHandle(OpenAdapter()));
  EXPECT_EQ(QueryDriverStatus(nullptr), 0);
  UnmountAllDrives(platform::kInvalidHandle);
  std::wstring path;
  for (std::uint32_t d = 0; d < 7; ++d) EXPECT_FALSE(ReadMountRecord(d, &path)) << d;
}

TEST_F(ServiceTest, AClientKilledHalfwayThroughAMountLeavesNothingMounted) {
  platform::Handle h = Adapter();
  ASSERT_TRUE(platform::IsValidHandle(h));
  const std::string image = MakeImage("disc.iso", 2);

  // A whole mount request for drive 0 with its image descriptor and a table, as the posix
  // layer would send it; each case cuts it off at another place.
  std::vector<std::uint8_t> request(128, 0);
  EncodeControlHeader({kControlMagic, 5, 112, 0}, request.data());
  std::vector<std::uint8_t> toc = {0, 2, 1, 1};  // an empty raw TOC
  MountDescriptor d;
  const int imageFd = ::open(image.c_str(), O_RDONLY | O_CLOEXEC);
  d.imageFile = static_cast<platform::Handle>(imageFd);
  d.sectorSize = 2048;
  d.mediaKind = kMediaDvd;
  d.imageKind = kImagePlain;
  d.sessionCount = 1;
  d.sectorCount = 2;
  d.rawToc = toc.data();
  EncodeDescriptor(d, request.data() + 16);
  std::vector<std::uint8_t> message(platform::posix::kServiceRequestHeadSize);
  bytes::PutLe32(message.data(), platform::posix::kServiceRequestMagic);
  bytes::PutLe32(message.data() + 4, kControlIoCode);
  bytes::PutLe32(message.data() + 8, 128);
  bytes::PutLe32(message.data() + 12, 1);
  bytes::PutLe32(message.data() + 16, 1);
  message.insert(message.end(), request.begin(), request.end());
  std::uint8_t value[8];
  bytes::PutLe64(value, d.imageFile);
  message.insert(message.end(), value, value + 8);
  std::uint8_t tableHead[12];
  bytes::PutLe64(tableHead, reinterpret_cast<std::uintptr_t>(toc.data()));
  bytes::PutLe32(tableHead + 8, static_cast<std::uint32_t>(toc.size()));
  message.insert(message.end(), tableHead, tableHead + 12);
  message.insert(message.end(), toc.begin(), toc.end());

  const std::size_t cuts[] = {10, 24 + 64, 24 + 128 + 4, message.size() - 2};
  for (std::size_t cut : cuts) {
    const pid_t child = ::fork();
    if (child == 0) {
      const int fd = RawConnect();
      if (fd < 0) ::_exit(3);
      iovec part{message.data(), cut};
      msghdr header{};
      header.msg_iov = &part;
      header.msg_iovlen = 1;
      alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
      header.msg_control = control;
      header.msg_controllen = sizeof control;
      cmsghdr* c = CMSG_FIRSTHDR(&header);
      c->cmsg_level = SOL_SOCKET;
      c->cmsg_type = SCM_RIGHTS;
      c->cmsg_len = CMSG_LEN(sizeof(int));
      std::memcpy(CMSG_DATA(c), &imageFd, sizeof imageFd);
      if (::sendmsg(fd, &header, MSG_NOSIGNAL) != static_cast<ssize_t>(cut)) ::_exit(4);
      ::raise(SIGKILL);
      ::_exit(5);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "cut at " << cut;
    EXPECT_TRUE(Identify(h)) << "cut at " << cut;
    EXPECT_EQ(QueryDriveState(h, 0), 0) << "cut at " << cut;
  }
  ::close(imageFd);

  // The service is still whole: a real mount goes through.
  ASSERT_TRUE(
      MountImageWith(h, platform::FromUtf8(image).c_str(), 0, DescribeWholeFileAs<kMediaDvd>));
  EXPECT_EQ(QueryDriveState(h, 0), 1);
  platform::CloseHandle(h);
}

TEST_F(ServiceTest, MalformedRequestsEndOnlyTheirConnection) {
  platform::Handle h = Adapter();
  ASSERT_TRUE(platform::IsValidHandle(h));
  struct Case {
    const char* name;
    std::uint32_t magic, size, tables, handles;
  } cases[] = {
      {"wrong magic", 0x12345678, 16, 0, 0},
      {"buffer too large", platform::posix::kServiceRequestMagic, 1u << 20, 0, 0},
      {"too many tables", platform::posix::kServiceRequestMagic, 16, 100, 0},
      {"handles named but not sent", platform::posix::kServiceRequestMagic, 16, 0, 2},
  };
  for (const auto& c : cases) {
    const int fd = RawConnect();
    ASSERT_GE(fd, 0);
    std::uint8_t head[24] = {};
    bytes::PutLe32(head, c.magic);
    bytes::PutLe32(head + 4, kControlIoCode);
    bytes::PutLe32(head + 8, c.size);
    bytes::PutLe32(head + 12, c.tables);
    bytes::PutLe32(head + 16, c.handles);
    ASSERT_EQ(::send(fd, head, sizeof head, MSG_NOSIGNAL), 24);
    std::uint8_t reply[16];
    EXPECT_EQ(::recv(fd, reply, sizeof reply, 0), 0) << c.name << ": closed without an answer";
    ::close(fd);
    EXPECT_TRUE(Identify(h)) << c.name;
  }
  platform::CloseHandle(h);
}

TEST_F(ServiceTest, AStrangerIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
  platform::Handle h = Adapter();
  ASSERT_TRUE(platform::IsValidHandle(h));
  // Let the stranger reach the socket at all, so that the service itself must turn it away.
  const std::string socketPath = platform::posix::ServiceSocketPath(Folder());
  for (const std::string& path : {dir_.Path(), runtime_, Folder()}) ::chmod(path.c_str(), 0711);
  ::chmod(socketPath.c_str(), 0666);

  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    const int fd = RawConnect();
    if (fd < 0) ::_exit(4);
    std::vector<std::uint8_t> message(24 + 16, 0);
    bytes::PutLe32(message.data(), platform::posix::kServiceRequestMagic);
    bytes::PutLe32(message.data() + 4, kControlIoCode);
    bytes::PutLe32(message.data() + 8, 16);
    EncodeControlHeader({kControlMagic, 0, 0, 0}, message.data() + 24);
    (void)::send(fd, message.data(), message.size(), MSG_NOSIGNAL);
    std::uint8_t reply[16];
    const ssize_t n = ::recv(fd, reply, sizeof reply, 0);
    ::_exit(n <= 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "3: cannot become nobody, 4: cannot connect, 1: answered";

  for (const std::string& path : {dir_.Path(), runtime_, Folder()}) ::chmod(path.c_str(), 0700);
  ::chmod(socketPath.c_str(), 0600);
  EXPECT_TRUE(Identify(h)) << "the service goes on serving its own user";
  platform::CloseHandle(h);
}

TEST_F(ServiceTest, FoldersThatOthersCouldTouchAreRefused) {
  ASSERT_EQ(::mkdir(Folder().c_str(), 0755), 0);
  std::string out;
  EXPECT_EQ(RunCommand(program_, &out), 1);
  EXPECT_NE(out.find("open to other users"), std::string::npos) << out;
  EXPECT_FALSE(platform::IsValidHandle(OpenAdapter())) << "the client refuses it as well";
  EXPECT_EQ(ServicePid(), 0);

  ::chmod(Folder().c_str(), 0700);
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(Folder().c_str(), 65534, 65534), 0);
    EXPECT_EQ(RunCommand(program_, &out), 1);
    EXPECT_NE(out.find("belongs to another user"), std::string::npos) << out;
    EXPECT_FALSE(platform::IsValidHandle(OpenAdapter()));
    ASSERT_EQ(::chown(Folder().c_str(), 0, 0), 0);
  }

  ASSERT_EQ(::rmdir(Folder().c_str()), 0);
  ASSERT_EQ(::symlink(dir_.Path().c_str(), Folder().c_str()), 0);
  std::string why;
  EXPECT_FALSE(platform::posix::PrepareServiceFolder(Folder(), &why)) << "a link is refused";
}

TEST(ServiceFolderTest, FallsBackToAPerUserFolderWithoutARuntimeFolder) {
  const char* old = std::getenv("XDG_RUNTIME_DIR");
  const std::string saved = old ? old : "";
  ::unsetenv("XDG_RUNTIME_DIR");
  bool fallback = false;
  EXPECT_EQ(platform::posix::ServiceFolder(&fallback),
            "/tmp/corvanth-" + std::to_string(::geteuid()));
  EXPECT_TRUE(fallback);
  ::setenv("XDG_RUNTIME_DIR", "/run/user/1234", 1);
  EXPECT_EQ(platform::posix::ServiceFolder(&fallback), "/run/user/1234/corvanth");
  EXPECT_FALSE(fallback);
  if (old)
    ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  else
    ::unsetenv("XDG_RUNTIME_DIR");
}

TEST(ServiceSettingsTest, ReadsBackWhatItSavedAndDefaultsOnNonsense) {
  TempDir dir;
  const std::string path = dir.File("state/vdrive.state");
  EXPECT_EQ(LoadServiceSettings(path).driveCount, 1u) << "nothing saved yet";
  ASSERT_TRUE(SaveServiceSettings(path, {7, true}));
  EXPECT_EQ(LoadServiceSettings(path).driveCount, 7u);
  EXPECT_TRUE(LoadServiceSettings(path).hideDrives);
  for (const char* text : {"driveCount=8\nhideDrives=2\n", "driveCount=-1\n", "garbage"}) {
    dir.Write("state/vdrive.state", text);
    const ServiceSettings s = LoadServiceSettings(path);
    EXPECT_EQ(s.driveCount, 1u) << text;
    EXPECT_FALSE(s.hideDrives) << text;
  }
}

}  // namespace
