// The elevated copy's work as a whole: with no driver loaded, with the expected driver loaded,
// with a driver of another version loaded, and removal of a loaded driver. The adapter is the
// stand-in driver served in this process, the device installation a fake, and the registry a
// store of the test's own.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "driver_channel/adapter.h"
#include "driver_channel/protocol.h"
#include "install/driver_package.h"
#include "install/driver_setup.h"
#include "install/publisher_trust.h"
#include "platform/posix/device_table.h"
#include "platform/registry.h"
#include "support/fake_setup_api.h"
#include "support/process_env.h"
#include "support/temp_dir.h"
#include "vdrive/caller.h"
#include "vdrive/virtual_adapter.h"

namespace {

constexpr wchar_t kLink[] = L"Scsi5:";
constexpr wchar_t kDevicePath[] = L"\\\\.\\Scsi5:";

class DriverFlowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::posix::SetDriverServiceEnabled(false);
    ForgetAdapterPort();
    api_.devices = {AdapterDevice()};
  }
  void TearDown() override {
    if (served_) {
      platform::posix::RemoveDosDevice(kLink);
      platform::posix::DetachDevice(kDevicePath);
    }
    ForgetAdapterPort();
    platform::posix::SetDriverServiceEnabled(true);
  }

  static FakeDevice AdapterDevice() {
    FakeDevice device;
    device.hardwareIds = {u"root\\corvanth"};
    return device;
  }

  // Loads the stand-in driver, answering the version request with major.minor.
  void LoadDriver(std::uint8_t major, std::uint8_t minor) {
    served_ = true;
    platform::posix::DefineDosDevice(kLink, L"\\Device\\Scsi\\corvanth");
    platform::posix::AttachDevice(
        kDevicePath,
        [this, major, minor](std::uint32_t code, std::uint8_t* buffer, std::uint32_t size) {
          const std::uint32_t operation = DecodeControlHeader(buffer).code;
          codes_.push_back(operation);
          if (operation == static_cast<std::uint32_t>(ControlCode::SetDriveCount))
            driveCountSet_ = {buffer[16], buffer[17]};
          SameProcessCaller caller;
          const bool ok = adapter_.HandleAdapterRequest(code, buffer, size, caller);
          if (operation == static_cast<std::uint32_t>(ControlCode::QueryVersion)) {
            buffer[18] = major;
            buffer[19] = minor;
          }
          return ok;
        });
  }

  bool Sent(ControlCode code) const {
    return std::find(codes_.begin(), codes_.end(), static_cast<std::uint32_t>(code)) !=
           codes_.end();
  }

  bool Trusted() const {
    const std::string key = PublisherTrustKey();
    std::uint8_t blob[2048];
    std::uint32_t size = sizeof blob;
    return platform::RegistryReadValue(platform::RegistryRoot::LocalMachine,
                                       std::wstring(key.begin(), key.end()), L"Blob", blob, &size);
  }

  // Runs the work and returns what it wrote to the debugger.
  std::string Run(DriverAction action) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(SetUpDriver(action, &restart_, 42, api_, true), 1);
    return ::testing::internal::GetCapturedStderr();
  }

  bool PackageLeft() const { return std::filesystem::exists(dir_.File("corvanth")); }

  TempDir dir_;
  EnvVar temp_{"TMPDIR", dir_.Path()};
  EnvVar config_{"XDG_CONFIG_HOME", dir_.File("config")};
  FakeSetupApi api_;
  int restart_ = 0;
  VirtualAdapter adapter_{4};
  bool served_ = false;
  std::vector<std::uint32_t> codes_;
  std::pair<int, int> driveCountSet_{-1, -1};
};

TEST_F(DriverFlowTest, InstallWithoutDriverTrustsAndInstallsFromThePackage) {
  api_.devices.clear();
  api_.updateNeedsReboot = true;
  const std::string debug = Run(DriverAction::Install);
  EXPECT_TRUE(Trusted());
  EXPECT_EQ(api_.CreatedCount(), 1u);
  ASSERT_EQ(api_.updates.size(), 1u);
  EXPECT_EQ(api_.updates[0].infPath, PackageInfPath());
  EXPECT_EQ(api_.updates[0].owner, 42);
  EXPECT_EQ(restart_, 1);
  EXPECT_FALSE(PackageLeft());
  // This build carries no package: every member is missing.
  std::size_t missing = 0;
  for (std::size_t at = debug.find("no res"); at != std::string::npos;
       at = debug.find("no res", at + 1))
    ++missing;
  EXPECT_EQ(missing, 3u) << debug;
}

TEST_F(DriverFlowTest, RemovalWithoutDriverDropsTrustAndDevices) {
  ASSERT_EQ(SetPublisherTrust(true), 0u);
  api_.devices[0].installFlags = 0x100;  // DI_NEEDREBOOT
  Run(DriverAction::Remove);
  EXPECT_FALSE(Trusted());
  EXPECT_TRUE(api_.devices[0].removed);
  EXPECT_EQ(restart_, 1);
  EXPECT_TRUE(api_.updates.empty());
}

TEST_F(DriverFlowTest, InstallOverTheExpectedDriverTouchesNothing) {
  LoadDriver(kRequiredDriverMajor, kRequiredDriverMinor);
  Run(DriverAction::Install);
  EXPECT_TRUE(Sent(ControlCode::QueryVersion));
  EXPECT_FALSE(Sent(ControlCode::UnmountAll));
  EXPECT_EQ(api_.calls, 0);
  EXPECT_FALSE(Trusted());
  EXPECT_FALSE(PackageLeft());
  EXPECT_EQ(restart_, 0);
}

TEST_F(DriverFlowTest, InstallOverAnotherVersionUnmountsAndRestartsTheDevice) {
  LoadDriver(1, 5);
  api_.devices[0].installFlags = 0x80;  // DI_NEEDRESTART
  Run(DriverAction::Install);
  EXPECT_TRUE(Sent(ControlCode::UnmountAll));
  using Change = std::pair<std::uint32_t, std::uint32_t>;
  EXPECT_EQ(api_.devices[0].stateChanges, (std::vector<Change>{{3, 2}, {3, 2}}));
  EXPECT_EQ(restart_, 1);
  EXPECT_FALSE(Trusted());
  EXPECT_TRUE(api_.updates.empty());
  EXPECT_FALSE(PackageLeft());
}

TEST_F(DriverFlowTest, RemovalOfALoadedDriverEmptiesItFirst) {
  LoadDriver(kRequiredDriverMajor, kRequiredDriverMinor);
  ASSERT_EQ(SetPublisherTrust(true), 0u);
  Run(DriverAction::Remove);
  EXPECT_TRUE(Sent(ControlCode::UnmountAll));
  EXPECT_EQ(driveCountSet_, std::make_pair(0, 0));
  EXPECT_EQ(adapter_.DriveCount(), 0u);
  EXPECT_FALSE(Trusted());
  EXPECT_TRUE(api_.devices[0].removed);
  EXPECT_EQ(restart_, 0);
}

}  // namespace
