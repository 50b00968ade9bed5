#include "driver_channel/control.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/bytes.h"
#include "platform/device.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "support/recording_device.h"
#include "support/temp_dir.h"

namespace {

class ControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    handle_ = platform::OpenDevice(device_.Path(), platform::kShareRead | platform::kShareWrite);
    ASSERT_TRUE(platform::IsValidHandle(handle_));
  }
  void TearDown() override { platform::CloseHandle(handle_); }

  const RecordingDevice::Request& Last() const { return device_.Requests().back(); }

  RecordingDevice device_;
  platform::Handle handle_ = 0;
};

struct Framing {
  const char* name;
  std::function<void(platform::Handle)> send;
  std::uint32_t size;
  std::uint32_t code;
  std::uint32_t parameter;
  std::vector<std::uint8_t> payload;
};

TEST_F(ControlTest, EveryOperationIsFramedAsStated) {
  const Framing cases[] = {
      {"Identify", [](auto h) { Identify(h); }, 16, 0, 0, {}},
      {"SetDriveCount", [](auto h) { SetDriveCount(h, 5, 1); }, 20, 1, 0, {5, 1, 0, 0}},
      {"QueryDriveCount", [](auto h) { QueryDriveCount(h); }, 16, 2, 0, {}},
      {"QueryDriveState", [](auto h) { QueryDriveState(h, 4); }, 24, 3, 4,
       std::vector<std::uint8_t>(8, 0)},
      {"QueryLayout", [](auto h) { QueryLayout(h); }, 24, 4, 0, std::vector<std::uint8_t>(8, 0)},
      {"Unmount", [](auto h) { Unmount(h, 6); }, 16, 6, 6, {}},
      {"UnmountAll", [](auto h) { UnmountAll(h); }, 16, 8, 0, {}},
      {"QueryDefaultDrive",
       [](auto h) {
         std::uint32_t d;
         QueryDefaultDrive(h, &d);
       },
       16,
       9,
       0,
       {}},
      {"QueryVersion",
       [](auto h) {
         std::uint8_t r[20];
         QueryVersion(h, r);
       },
       20,
       10,
       0,
       {0, 0, 0, 0}},
      {"ApplySettings", [](auto h) { ApplySettings(h); }, 16, 12, 0, {}},
      {"SetHideDrives", [](auto h) { SetHideDrives(h, 1); }, 16, 13, 1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.send(handle_);
    const auto& r = Last();
    EXPECT_EQ(r.ioControlCode, 0x43334u);
    ASSERT_EQ(r.bytes.size(), c.size);
    const ControlHeader h = DecodeControlHeader(r.bytes.data());
    EXPECT_EQ(h.magic, 0xABCD9527u);
    EXPECT_EQ(h.code, c.code);
    EXPECT_EQ(h.payloadLength, c.size - 16);
    EXPECT_EQ(h.parameter, c.parameter);
    EXPECT_EQ(std::vector<std::uint8_t>(r.bytes.begin() + 16, r.bytes.end()), c.payload);
  }
}

TEST_F(ControlTest, MountSendsTheDescriptorUnderAFreshHeader) {
  std::uint8_t request[128];
  for (int i = 0; i < 128; ++i) request[i] = static_cast<std::uint8_t>(i);
  EXPECT_TRUE(Mount(handle_, request, 3));
  const auto& r = Last();
  ASSERT_EQ(r.bytes.size(), 128u);
  EXPECT_EQ(bytes::GetLe32(&r.bytes[0]), 0xABCD9527u);
  EXPECT_EQ(bytes::GetLe32(&r.bytes[4]), 5u);
  EXPECT_EQ(bytes::GetLe32(&r.bytes[8]), 112u);
  EXPECT_EQ(bytes::GetLe32(&r.bytes[12]), 3u);
  for (int i = 16; i < 128; ++i) EXPECT_EQ(r.bytes[i], i) << "descriptor byte " << i;
}

TEST_F(ControlTest, LayoutMustBe128And24) {
  struct Case {
    std::uint32_t requestSize, entrySize;
    bool succeed, accepted;
  } cases[] = {{128, 24, true, true},
               {128, 16, true, false},
               {112, 24, true, false},
               {128, 24, false, false}};
  for (const auto& c : cases) {
    device_.AnswerWith([&](std::uint8_t* b, std::uint32_t) {
      bytes::PutLe32(b + 16, c.requestSize);
      bytes::PutLe32(b + 20, c.entrySize);
      return c.succeed;
    });
    EXPECT_EQ(QueryLayout(handle_), c.accepted) << c.requestSize << "/" << c.entrySize;
  }
}

TEST_F(ControlTest, DefaultDriveBelowSevenOnly) {
  for (std::uint32_t answer : {0u, 6u, 7u, 200u}) {
    device_.AnswerWith([&](std::uint8_t* b, std::uint32_t) {
      bytes::PutLe32(b + 12, answer);
      return true;
    });
    std::uint32_t drive = 99;
    EXPECT_EQ(QueryDefaultDrive(handle_, &drive), answer < 7) << answer;
    if (answer < 7) {
      EXPECT_EQ(drive, answer);
    }
  }
  device_.AnswerWith([](std::uint8_t*, std::uint32_t) { return false; });
  std::uint32_t drive = 99;
  EXPECT_FALSE(QueryDefaultDrive(handle_, &drive));
}

TEST_F(ControlTest, VersionReadsZeroAfterAFailureAndIsJudgedByOneRule) {
  struct Case {
    bool succeed;
    std::uint8_t major, minor;
    std::uint8_t readMajor, readMinor;
    bool compatible;
  } cases[] = {{true, 1, 6, 1, 6, true},
               {true, 1, 5, 1, 5, false},
               {true, 2, 6, 2, 6, false},
               // A failed request reads as 0.0 whatever the device wrote.
               {false, 1, 6, 0, 0, false}};
  for (const auto& c : cases) {
    device_.AnswerWith([&](std::uint8_t* b, std::uint32_t) {
      b[18] = c.major;
      b[19] = c.minor;
      return c.succeed;
    });
    const DriverVersion v = ReadDriverVersion(handle_);
    EXPECT_EQ(v.requestSucceeded, c.succeed);
    EXPECT_EQ(v.major, c.readMajor);
    EXPECT_EQ(v.minor, c.readMinor);
    EXPECT_EQ(v.IsCompatible(), c.compatible);
  }
}

TEST_F(ControlTest, CountAndStateReadZeroOnFailure) {
  device_.AnswerWith([](std::uint8_t* b, std::uint32_t size) {
    bytes::PutLe32(b + 12, 5);
    if (size == 24) b[18] = 1;
    return false;
  });
  EXPECT_EQ(QueryDriveCount(handle_), 0u);
  EXPECT_EQ(QueryDriveState(handle_, 0), 0);
  device_.AnswerWith([](std::uint8_t* b, std::uint32_t size) {
    bytes::PutLe32(b + 12, 5);
    if (size == 24) b[18] = 1;
    return true;
  });
  EXPECT_EQ(QueryDriveCount(handle_), 5u);
  EXPECT_EQ(QueryDriveState(handle_, 0), 1);
}

TEST(ControlNoDevice, EveryOperationFailsOnAClosedHandle) {
  const platform::Handle gone = platform::OpenDevice(L"\\\\.\\Scsi42:", platform::kShareRead);
  EXPECT_FALSE(platform::IsValidHandle(gone));
  EXPECT_FALSE(Identify(gone));
  EXPECT_FALSE(QueryLayout(gone));
  EXPECT_EQ(ReadDriverVersion(gone).major, 0);
}

TEST(HideDrivesSetting, MissingReadsZeroAndTheStoredValueIsRead) {
  TempDir dir;
  setenv("XDG_CONFIG_HOME", dir.Path().c_str(), 1);
  EXPECT_EQ(ReadHideDrivesSetting(), 0u);
  const std::wstring key = L"SYSTEM\\CurrentControlSet\\services\\corvanth";
  ASSERT_TRUE(
      platform::RegistryWriteU32(platform::RegistryRoot::LocalMachine, key, L"HideDrives", 1));
  EXPECT_EQ(ReadHideDrivesSetting(), 1u);
  // Key and value names are case-insensitive, as in the Windows registry.
  ASSERT_TRUE(platform::RegistryWriteU32(platform::RegistryRoot::LocalMachine,
                                         L"system\\currentcontrolset\\SERVICES\\Corvanth",
                                         L"hidedrives", 0));
  EXPECT_EQ(ReadHideDrivesSetting(), 0u);
  unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
