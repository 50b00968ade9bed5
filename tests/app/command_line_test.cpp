#include "app/command_line.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <cstring>
#include <functional>

#include "dispatch/dispatch.h"
#include "driver_channel/mount_record.h"
#include "platform/device.h"
#include "platform/posix/device_table.h"
#include "support/temp_dir.h"
#include "vdrive/in_process.h"

namespace {

// A driver with seven drives served in this process, a private mount record, and two real
// ISO images made by genisoimage.
class CommandLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_CONFIG_HOME", dir_.Path().c_str(), 1);
    platform::posix::SetDriverServiceEnabled(false);
    dir_.Write("content/readme.txt", "a small disc\n");
    for (const char* name : {"a.iso", "b.iso"}) {
      const std::string command =
          "genisoimage -quiet -o " + dir_.File(name) + " " + dir_.File("content") + " 2>/dev/null";
      ASSERT_EQ(std::system(command.c_str()), 0) << "genisoimage is needed";
    }
  }
  void TearDown() override {
    platform::posix::SetDriverServiceEnabled(true);
    unsetenv("XDG_CONFIG_HOME");
  }

  // Runs a command line; returns its exit code and whether it was handled.
  std::pair<bool, int> Run(std::vector<std::wstring> args) {
    int exitCode = -1;
    const bool handled = HandleCommandLine(args, &exitCode);
    return {handled, exitCode};
  }

  std::wstring Image(const char* name) const { return dir_.WideFile(name); }

  bool Mounted(std::uint32_t drive) const { return adapter_.MediumIn(drive) != nullptr; }

  std::wstring Record(std::uint32_t drive) const {
    std::wstring path;
    ReadMountRecord(drive, &path);
    return path;
  }

  TempDir dir_;
  VirtualAdapter adapter_{7};
  InProcessAdapter served_{adapter_, 2};
};

TEST_F(CommandLineTest, MountsOnTheDriveTheSwitchNames) {
  struct Case {
    const char* name;
    std::vector<std::wstring> args;  // "@a" stands for the path of a.iso
    int mountedDrive;                // -1: nothing mounted
  };
  const Case cases[] = {
      {"-m alone mounts nothing", {L"-m"}, -1},
      {"-m with a path mounts on drive 0", {L"-m", L"@a"}, 0},
      {"-mount acts as -m", {L"-mount", L"@a"}, 0},
      {"upper-case switch letters", {L"/M:3", L"@a"}, 3},
      {"-m:4", {L"-m:4", L"@a"}, 4},
      {"-m:7 fails the drive and leaves 0", {L"-m:7", L"@a"}, 0},
      {"-m:12 fails the drive and leaves 0", {L"-m:12", L"@a"}, 0},
      {"-m:Q is no drive of the driver", {L"-m:Q", L"@a"}, 0},
      {"the last path wins", {L"-m:1", L"/no/such.iso", L"@a"}, 1},
      {"a path that does not exist mounts nothing", {L"-m", L"/no/such.iso"}, -1},
      {"path before the switch", {L"@a", L"-m:5"}, 5},
      {"an absolute path is not a switch", {L"/m:6", L"@a"}, 6},
      {"-h among other arguments is ignored", {L"-m:2", L"@a", L"-h"}, 2},
      {"a lower-case drive letter that is no drive of the driver", {L"-m:e", L"@a"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::wstring> args;
    for (const auto& a : c.args) args.push_back(a == L"@a" ? Image("a.iso") : a);
    testing::internal::CaptureStderr();
    const auto [handled, exitCode] = Run(args);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(handled);
    // On Linux a mount that fails says why and ends with 1.
    EXPECT_EQ(exitCode, c.mountedDrive < 0 ? 1 : 0);
    EXPECT_EQ(said.empty(), c.mountedDrive >= 0) << said;
    for (std::uint32_t d = 0; d < 7; ++d) {
      EXPECT_EQ(Mounted(d), static_cast<int>(d) == c.mountedDrive) << "drive " << d;
    }
    if (c.mountedDrive >= 0) {
      EXPECT_EQ(Record(c.mountedDrive), Image("a.iso"));
    }
    Run({L"-u"});
  }
}

TEST_F(CommandLineTest, EmptyDriveAsksTheDriverForItsDefault) {
  Run({L"-m:0", Image("a.iso")});
  const auto [handled, exitCode] = Run({L"-m:", Image("b.iso")});
  EXPECT_TRUE(handled);
  EXPECT_TRUE(Mounted(1)) << "drive 1 is the lowest empty drive";
  EXPECT_EQ(Record(1), Image("b.iso"));
}

TEST_F(CommandLineTest, UnmountsWhileTheArgumentsAreRead) {
  for (std::uint32_t d : {0u, 2u, 5u}) Run({L"-m:" + std::to_wstring(d), Image("a.iso")});
  ASSERT_TRUE(Mounted(0) && Mounted(2) && Mounted(5));

  Run({L"-u:2"});
  EXPECT_FALSE(Mounted(2));
  EXPECT_EQ(Record(2), L"");
  EXPECT_TRUE(Mounted(5));

  // Both specifications set the one drive number: 5 is emptied, then b.iso goes into it.
  Run({L"-m:2", L"-u:5", Image("b.iso")});
  EXPECT_FALSE(Mounted(2));
  EXPECT_TRUE(Mounted(5));
  EXPECT_EQ(Record(5), Image("b.iso"));

  const auto [handled, exitCode] = Run({L"/U"});
  EXPECT_TRUE(handled);
  EXPECT_EQ(exitCode, 0);
  for (std::uint32_t d = 0; d < 7; ++d) {
    EXPECT_FALSE(Mounted(d)) << d;
    EXPECT_EQ(Record(d), L"") << d;
  }
  Run({L"-m:3", Image("a.iso")});
  Run({L"-unmount"});
  EXPECT_FALSE(Mounted(3)) << "-unmount acts as -u";
}

TEST_F(CommandLineTest, WhatIsNotARequestLeavesItToTheInteractiveCopy) {
  const std::vector<std::vector<std::wstring>> notHandled = {
      {}, {Image("a.iso")}, {L"-x"}, {L"-xz"}, {L"-q"}, {L"-"}, {L"/"}};
  for (const auto& args : notHandled) {
    EXPECT_FALSE(Run(args).first) << (args.empty() ? "" : platform::ToUtf8(args[0]));
  }
  EXPECT_FALSE(Mounted(0)) << "a path without -m mounts nothing";
}

TEST_F(CommandLineTest, DriverInstallAndRemovalAreRequests) {
  // Removal with no drive service running: handled, exit code 0, no service started only to be
  // stopped, and the mount record cleared. (-xi starts the real service: tests/install.)
  Run({L"-m:3", Image("a.iso")});
  for (const std::vector<std::wstring>& args :
       std::vector<std::vector<std::wstring>>{{L"-xu"}, {L"-XUninstall"}}) {
    EXPECT_EQ(Run(args), std::make_pair(true, 0)) << platform::ToUtf8(args[0]);
  }
  std::wstring recorded;
  EXPECT_FALSE(ReadMountRecord(3, &recorded));
}

TEST_F(CommandLineTest, NoAdapterMeansNothingHappensButTheSwitchCounts) {
  RecordMount(4, L"/kept/image.iso");
  {
    // Take the driver away.
    InProcessAdapter* gone = &served_;
    gone->~InProcessAdapter();
    testing::internal::CaptureStderr();
    EXPECT_EQ(Run({L"-u"}), std::make_pair(true, 1));
    EXPECT_EQ(Run({L"-m", Image("a.iso")}), std::make_pair(true, 1));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("the virtual-drive driver does not answer; nothing was unmounted"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("a.iso was not mounted"), std::string::npos) << said;
    new (gone) InProcessAdapter(adapter_, 2);
  }
  EXPECT_EQ(Record(4), L"/kept/image.iso") << "no adapter: the record stays as it is";
  EXPECT_FALSE(Mounted(0));
}

TEST_F(CommandLineTest, FailuresSayWhyAndEndWithOne) {
  struct Case {
    std::vector<std::wstring> args;
    const char* said;
  } cases[] = {
      {{L"-m:0", L"/no/such.iso"}, "corvanth: /no/such.iso: no such file; nothing was mounted\n"},
      {{L"-m"}, "corvanth: no image was named to mount\n"},
      {{L"-u:Q"}, "corvanth: \"Q\" is not a drive of the driver\n"},
      {{L"-m", L"@bad"}, "could not be mounted on drive 0\n"},
  };
  dir_.Write("bad.iso", std::string(100, 'x'));
  for (const auto& c : cases) {
    std::vector<std::wstring> args;
    for (const auto& a : c.args) args.push_back(a == L"@bad" ? Image("bad.iso") : a);
    SCOPED_TRACE(c.said);
    testing::internal::CaptureStderr();
    EXPECT_EQ(Run(args), std::make_pair(true, 1));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
  }
  EXPECT_FALSE(Mounted(0));
}

// A drive letter of one of the driver's drives, as Windows shows it: a CD drive whose device
// answers the SCSI address (target id in byte 6) and the driver's own requests.
TEST_F(CommandLineTest, DriveLettersOfTheDriverMountInEitherCase) {
  platform::posix::DefineDrive(L'E', platform::DRIVE_CDROM);
  platform::posix::AttachDevice(
      L"\\\\.\\E:", [this](std::uint32_t code, std::uint8_t* buffer, std::uint32_t size) {
        if (code == platform::IOCTL_SCSI_GET_ADDRESS) {
          if (size != 8) return false;
          const std::uint8_t address[8] = {8, 0, 0, 0, 2, 0, 3, 0};  // target id 3
          std::memcpy(buffer, address, sizeof address);
          return true;
        }
        return adapter_.HandleDriveRequest(3, code, buffer, size);
      });
  for (const wchar_t* spec : {L"-m:e", L"-m:E:\\"}) {
    EXPECT_EQ(Run({spec, Image("a.iso")}), std::make_pair(true, 0)) << platform::ToUtf8(spec);
    EXPECT_TRUE(Mounted(3)) << platform::ToUtf8(spec);
    EXPECT_EQ(Record(3), Image("a.iso"));
    EXPECT_EQ(Run({L"-u:e"}), std::make_pair(true, 0));
    EXPECT_FALSE(Mounted(3));
  }
  platform::posix::RemoveDrive(L'E');
  platform::posix::DetachDevice(L"\\\\.\\E:");
}

// What the driver switches asked of the installer, and whether it needs a restart.
struct SetupCall {
  DriverAction action;
  std::intptr_t owner;
};
std::vector<SetupCall> setupCalls;
int restartAfterSetup = 0;
std::wstring setupFailure;

std::wstring FakeSetup(DriverAction action, int* restartNeeded, std::intptr_t owner) {
  setupCalls.push_back({action, owner});
  *restartNeeded = restartAfterSetup;
  return setupFailure;
}

TEST(InstallSwitch, EachSwitchCallsTheSetupAndARestartEndsWith100) {
  struct Case {
    std::vector<std::wstring> args;
    int restart;
    std::vector<std::pair<DriverAction, std::intptr_t>> calls;
    int exitCode;
  } cases[] = {
      {{L"-xi"}, 0, {{DriverAction::Install, kDesktopWindow}}, 0},
      {{L"-xi:0"}, 0, {{DriverAction::Install, 0}}, 0},
      {{L"/XI:77"}, 1, {{DriverAction::Install, 77}}, 100},
      {{L"-xu"}, 1, {{DriverAction::Remove, 0}}, 100},
      {{L"-xu", L"-xi:5"}, 0, {{DriverAction::Remove, 0}, {DriverAction::Install, 5}}, 0},
      {{L"-x"}, 1, {}, 0},
      {{L"-xz"}, 1, {}, 0},
  };
  for (const auto& c : cases) {
    setupCalls.clear();
    restartAfterSetup = c.restart;
    int exitCode = -1;
    const bool handled = HandleCommandLineWith(c.args, &exitCode, &FakeSetup);
    SCOPED_TRACE(platform::ToUtf8(c.args[0]));
    EXPECT_EQ(handled, !c.calls.empty());
    EXPECT_EQ(exitCode, c.exitCode);
    ASSERT_EQ(setupCalls.size(), c.calls.size());
    for (std::size_t i = 0; i < c.calls.size(); ++i) {
      EXPECT_EQ(setupCalls[i].action, c.calls[i].first);
      EXPECT_EQ(setupCalls[i].owner, c.calls[i].second);
    }
  }
}

TEST(InstallSwitch, AFailedSetupIsReportedAndEndsWith1) {
  setupCalls.clear();
  restartAfterSetup = 0;
  setupFailure = L"the drive service did not start";
  int exitCode = -1;
  testing::internal::CaptureStderr();
  EXPECT_TRUE(HandleCommandLineWith({L"-xi"}, &exitCode, &FakeSetup));
  const std::string said = testing::internal::GetCapturedStderr();
  setupFailure.clear();
  EXPECT_EQ(exitCode, kFailureExitCode);
  EXPECT_EQ(said, "corvanth: the drive service did not start\n");
}

TEST(InstallSwitch, OwnerWindowComesFromTheNumberOrIsTheDesktop) {
  EXPECT_EQ(OwnerWindowOf(L"-xi"), kDesktopWindow);
  EXPECT_EQ(OwnerWindowOf(L"-xi:0"), 0);
  EXPECT_EQ(OwnerWindowOf(L"-xi:1234"), 1234);
  EXPECT_EQ(OwnerWindowOf(L"/XI:-2"), -2) << "a 32-bit value widened with its sign";
  EXPECT_EQ(OwnerWindowOf(L"-xi:4294967295"), -1);
}

TEST(ResolveImagePath, DropsQuotesAndMakesThePathFull) {
  TempDir dir;
  const std::string file = dir.Write("sub/x.iso", "data");
  struct Case {
    std::wstring given;
    bool resolves;
  } cases[] = {
      {platform::FromUtf8(file), true},
      {L"\"" + platform::FromUtf8(file) + L"\"\"", true},
      {platform::FromUtf8(dir.Path() + "/sub/../sub/./x.iso"), true},
      {platform::FromUtf8(dir.Path() + "/sub/missing.iso"), false},
      {L"\"\"", false},
  };
  for (auto& c : cases) {
    std::wstring path = c.given;
    EXPECT_EQ(ResolveImagePath(&path), c.resolves) << platform::ToUtf8(c.given);
    if (c.resolves) {
      EXPECT_EQ(path, platform::FromUtf8(file));
    } else {
      EXPECT_EQ(path, c.given);
    }
  }
  // A relative path is taken from the current folder.
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir.Path().c_str()), 0);
  std::wstring relative = L"sub/x.iso";
  EXPECT_TRUE(ResolveImagePath(&relative));
  EXPECT_EQ(relative, platform::FromUtf8(file));
  ASSERT_EQ(chdir(cwd), 0);
}

}  // namespace
