#include "app/startup.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "driver_channel/control.h"
#include "mounting/bytes.h"
#include "platform/dialogs.h"
#include "platform/posix/device_table.h"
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

// Starts the program without arguments in a fresh runtime folder (its own single-instance
// lock), answering every question with `answer`.
Started Start(int answer) {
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
  run.exitCode = RunProgram({});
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

}  // namespace
