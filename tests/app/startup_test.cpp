#include "app/startup.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "driver_channel/control.h"
#include "platform/bytes.h"
#include "platform/dialogs.h"
#include "platform/posix/device_table.h"
#include "platform/text.h"
#include "support/temp_dir.h"

namespace {

// A driver of a given interface version, listed as the driver's adapter.
class FakeDriver {
 public:
  FakeDriver(std::uint8_t major, std::uint8_t minor) {
    platform::posix::AttachDevice(
        kPath, [major, minor](std::uint32_t code, std::uint8_t* b, std::uint32_t size) {
          if (code != kControlIoCode || size < 16) return false;
          switch (static_cast<ControlCode>(bytes::GetLe32(b + 4))) {
            case ControlCode::Identify: return true;
            case ControlCode::QueryLayout:
              bytes::PutLe32(b + 16, 128);
              bytes::PutLe32(b + 20, 24);
              return true;
            case ControlCode::QueryVersion:
              b[18] = major;
              b[19] = minor;
              return true;
            case ControlCode::QueryDriveCount: bytes::PutLe32(b + 12, 1); return true;
            case ControlCode::QueryDriveState: return true;
            default: return false;
          }
        });
    platform::posix::DefineDosDevice(L"Scsi4:", L"\\Device\\Scsi\\corvanth");
  }
  ~FakeDriver() {
    platform::posix::RemoveDosDevice(L"Scsi4:");
    platform::posix::DetachDevice(kPath);
  }

 private:
  static constexpr const wchar_t* kPath = L"\\\\.\\Scsi4:";
};

struct Started {
  int exitCode = -1;
  std::string out;
  std::vector<platform::ShownMessage> messages;
};

// Starts the program in a fresh runtime folder (its own single-instance lock), answering every
// question with `answer`.
Started Start(int answer, const std::vector<std::wstring>& args = {}) {
  TempDir runtime;
  ::chmod(runtime.Path().c_str(), 0700);
  setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
  setenv("LANG", "C", 1);
  Started run;
  platform::SetMessageSink([&](const platform::ShownMessage& m) {
    run.messages.push_back(m);
    return answer;
  });
  testing::internal::CaptureStdout();
  run.exitCode = RunProgram(args);
  run.out = testing::internal::GetCapturedStdout();
  platform::SetMessageSink({});
  unsetenv("XDG_RUNTIME_DIR");
  return run;
}

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_CONFIG_HOME", config_.Path().c_str(), 1);
    platform::posix::SetDriverServiceEnabled(false);
  }
  void TearDown() override {
    platform::posix::SetDriverServiceEnabled(true);
    unsetenv("XDG_CONFIG_HOME");
  }
  TempDir config_;
};

TEST_F(StartupTest, AnIncompatibleDriverIsOfferedAnUpdate) {
  FakeDriver driver(1, 5);
  const Started declined = Start(platform::IDNO);
  EXPECT_EQ(declined.exitCode, 0);
  ASSERT_EQ(declined.messages.size(), 1u);
  EXPECT_EQ(declined.messages[0].caption, L"Corvanth Portable");
  EXPECT_EQ(declined.messages[0].text,
            L"There is a uncompatible kernel drive version 1.5 installed.\n\n"
            L"Do you want to update it to version 1.6?");
  EXPECT_EQ(declined.messages[0].flags, platform::MB_ICONERROR | platform::MB_YESNO);
  EXPECT_EQ(declined.out.find("Driver:"), std::string::npos) << "declining ends the program";

  // Yes runs the setup, which has nothing to do here, and the program goes on.
  const Started accepted = Start(platform::IDYES);
  EXPECT_EQ(accepted.exitCode, 0);
  EXPECT_GE(accepted.messages.size(), 1u);
  EXPECT_NE(accepted.out.find("Driver: version 1.5"), std::string::npos) << accepted.out;
}

TEST_F(StartupTest, ACompatibleDriverGoesStraightToTheDriveList) {
  FakeDriver driver(1, 6);
  const Started run = Start(platform::IDNO);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(run.messages.empty());
  EXPECT_NE(run.out.find("Driver: version 1.6, 1 drive\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\n1       \n"), std::string::npos) << "drive 0 shows as 1, empty";
}

TEST_F(StartupTest, NoDriverIsSaidPlainly) {
  const Started run = Start(platform::IDNO);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(run.messages.empty());
  EXPECT_NE(run.out.find("Driver: not found"), std::string::npos) << run.out;
}

TEST_F(StartupTest, HelpAndVersionOnlyWhenAlone) {
  const FakeDriver driver(1, 6);
  struct Case {
    std::vector<std::wstring> args;
    const char* printed;  // the start of what goes to stdout
    int exitCode;
  } cases[] = {
      {{L"-h"}, "usage: corvanth ", 0},
      {{L"--help"}, "usage: corvanth ", 0},
      {{L"/?"}, "usage: corvanth ", 0},
      {{L"--version"}, "Corvanth Portable 1.7.3\n", 0},
      // Among other arguments they are unknown switches: the request is carried out (here it
      // fails, which Linux reports with exit code 1) and nothing is printed.
      {{L"-m", L"/no/such.iso", L"-h"}, "", 1},
      {{L"--version", L"-m"}, "", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(platform::ToUtf8(c.args[0]) + " and " + std::to_string(c.args.size() - 1));
    const Started run = Start(platform::IDNO, c.args);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.out.rfind(c.printed, 0), 0u) << run.out;
    if (!*c.printed) {
      EXPECT_EQ(run.out, "");
    }
  }
}

}  // namespace
