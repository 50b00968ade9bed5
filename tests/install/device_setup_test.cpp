// The walks over device lists that install, remove and restart the adapter device, against a
// fake device installation.
#include "install/device_setup.h"

#include <gtest/gtest.h>

#include "support/fake_setup_api.h"

namespace {

const std::wstring kInf = L"C:\\Temp\\corvanth\\corvanth.inf";

FakeDevice Device(std::vector<std::u16string> ids, bool present = true) {
  FakeDevice device;
  device.hardwareIds = std::move(ids);
  device.present = present;
  return device;
}

struct InstallCase {
  const char* name;
  std::vector<FakeDevice> devices;
  std::size_t removed;
  std::size_t created;
};

void PrintTo(const InstallCase& c, std::ostream* out) { *out << c.name; }

class InstallDeviceTest : public ::testing::TestWithParam<InstallCase> {};

TEST_P(InstallDeviceTest, CreatesOrReusesNodes) {
  FakeSetupApi api;
  api.devices = GetParam().devices;
  api.updateResult = 7;
  int restart = 0;
  EXPECT_EQ(InstallDevice(api, kInf, kHardwareId, &restart, 1234), 7);
  EXPECT_EQ(api.RemovedCount(), GetParam().removed);
  EXPECT_EQ(api.CreatedCount(), GetParam().created);
  ASSERT_EQ(api.updates.size(), 1u);
  EXPECT_EQ(api.updates[0].owner, 1234);
  EXPECT_EQ(api.updates[0].hardwareId, L"root\\corvanth");
  EXPECT_EQ(api.updates[0].infPath, kInf);
  EXPECT_EQ(api.updates[0].flags, 1u);  // INSTALLFLAG_FORCE
  EXPECT_EQ(restart, 0);
  EXPECT_EQ(api.openLists, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Nodes, InstallDeviceTest,
    ::testing::Values(
        InstallCase{"NoNode", {Device({u"PCI\\VEN_8086"})}, 0, 1},
        InstallCase{"OneNonPresentNode", {Device({u"root\\corvanth"}, false)}, 0, 0},
        InstallCase{"OnePresentNodeAnyCase", {Device({u"ROOT\\Corvanth"})}, 0, 0},
        InstallCase{"PrefixCounts", {Device({u"root\\corvanth_old"}, false)}, 0, 0},
        // Present nodes go; a node that is not present stays, and one new node is made.
        InstallCase{
            "TwoNodes", {Device({u"root\\corvanth"}), Device({u"root\\corvanth"}, false)}, 1, 1},
        InstallCase{
            "TwoEntriesOnOneDevice", {Device({u"root\\corvanth", u"root\\corvanth2"})}, 1, 1},
        InstallCase{"OtherClassIsNotCounted",
                    {[] {
                      FakeDevice d = Device({u"root\\corvanth"});
                      d.scsiAdapter = false;
                      return d;
                    }()},
                    0,
                    1}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(InstallDevice, NewNodeCarriesTheHardwareIdAsMultiString) {
  FakeSetupApi api;
  int restart = 0;
  InstallDevice(api, kInf, kHardwareId, &restart, 0);
  EXPECT_EQ(api.infClassPath, kInf);
  EXPECT_EQ(api.createdClassName, L"SCSIAdapter");
  EXPECT_EQ(api.createdFlags, 1u);  // DICD_GENERATE_ID
  EXPECT_TRUE(api.registered);
  // (13 characters + 2) × 2 bytes: the id, its terminator and the list's.
  const std::string expected("r\0o\0o\0t\0\\\0c\0o\0r\0v\0a\0n\0t\0h\0\0\0\0\0", 30);
  EXPECT_EQ(api.createdHardwareIdBytes, expected);
}

TEST(InstallDevice, RebootOfTheUpdateIsARestart) {
  FakeSetupApi api;
  api.updateNeedsReboot = true;
  int restart = 0;
  InstallDevice(api, kInf, kHardwareId, &restart, 0);
  EXPECT_EQ(restart, 1);
}

TEST(InstallDevice, ListFailureGivesZeroAndNoUpdate) {
  FakeSetupApi api;
  api.listsFail = true;
  int restart = 0;
  EXPECT_EQ(InstallDevice(api, kInf, kHardwareId, &restart, 0), 0);
  EXPECT_TRUE(api.updates.empty());
}

TEST(RemoveDevices, RemovesPresentMatchesAndNotesRestart) {
  FakeSetupApi api;
  api.devices = {Device({u"root\\corvanth"}), Device({u"ROOT\\CORVANTH_X"}),
                 Device({u"root\\corvanth"}, false), Device({u"root\\corvant"}),
                 Device({u"PCI\\x", u"root\\corvanth", u"root\\corvanth"})};
  api.devices[1].installFlags = 0x100;  // DI_NEEDREBOOT
  int restart = 0;
  RemoveDevices(api, kHardwareId, &restart);
  EXPECT_TRUE(api.devices[0].removed);
  EXPECT_TRUE(api.devices[1].removed);   // an entry beginning with the id
  EXPECT_FALSE(api.devices[2].removed);  // not present
  EXPECT_FALSE(api.devices[3].removed);  // shorter than the id
  EXPECT_TRUE(api.devices[4].removed);   // once, at its first matching entry
  EXPECT_EQ(restart, 1);
  EXPECT_EQ(api.openLists, 0);
}

TEST(RemoveDevices, SkipsADeviceWithoutInstanceId) {
  FakeSetupApi api;
  api.devices = {Device({u"root\\corvanth"})};
  api.devices[0].instanceIdFails = true;
  api.devices[0].installFlags = 0x80;
  int restart = 0;
  RemoveDevices(api, kHardwareId, &restart);
  EXPECT_FALSE(api.devices[0].removed);
  EXPECT_EQ(restart, 0);
}

TEST(ReadHardwareIds, GrowsPastTheFirstBufferForMultiStrings) {
  FakeSetupApi api;
  // 300 ids of 20 characters: about 12600 bytes, more than the first 8192.
  std::vector<std::u16string> many(300, u"USB\\VID_1234&PID_000");
  many.push_back(u"root\\corvanth");
  api.devices = {Device(many)};
  FakeDevice single = Device(many);
  single.propertyType = 1;  // REG_SZ: not retried
  api.devices.push_back(single);
  const platform::DeviceList list = api.GetClassDevs(nullptr, 0);
  std::vector<std::wstring> ids;
  ASSERT_TRUE(ReadHardwareIds(api, list, 0, &ids));
  ASSERT_EQ(ids.size(), 301u);
  EXPECT_EQ(ids.back(), L"root\\corvanth");
  EXPECT_FALSE(ReadHardwareIds(api, list, 1, &ids));
  api.DestroyDeviceInfoList(list);
}

TEST(RestartDevices, ChangesWholeMatchesTwiceAndCountsThem) {
  FakeSetupApi api;
  api.devices = {Device({u"ROOT\\corvanth"}), Device({u"root\\corvanth2"}),
                 Device({u"root\\corvanth"}, false)};
  api.devices[0].installFlags = 0x80;  // DI_NEEDRESTART
  RestartRecord record;
  record.stateChange = setup::DICS_PROPCHANGE;
  EXPECT_EQ(RestartDevices(api, setup::DIGCF_PRESENT, kHardwareId, &record), 0u);
  using Change = std::pair<std::uint32_t, std::uint32_t>;
  EXPECT_EQ(api.devices[0].stateChanges, (std::vector<Change>{{3, 2}, {3, 2}}));
  EXPECT_TRUE(api.devices[1].stateChanges.empty());  // a prefix is not the id
  EXPECT_TRUE(api.devices[2].stateChanges.empty());  // not present
  EXPECT_EQ(record.devicesProcessed, 1u);
  EXPECT_EQ(record.restartNeeded, 1u);
  EXPECT_EQ(api.openLists, 0);
}

TEST(RestartDevices, EnableFirstEnablesGlobally) {
  FakeSetupApi api;
  api.devices = {Device({u"root\\corvanth"})};
  RestartRecord record;
  record.stateChange = setup::DICS_ENABLE;
  RestartDevices(api, 0, kHardwareId, &record);
  using Change = std::pair<std::uint32_t, std::uint32_t>;
  EXPECT_EQ(api.devices[0].stateChanges, (std::vector<Change>{{1, 1}, {1, 2}, {1, 2}}));
  EXPECT_EQ(record.devicesProcessed, 1u);
  EXPECT_EQ(record.restartNeeded, 0u);
}

TEST(RestartDevices, FailedSecondChangeIsNotCounted) {
  FakeSetupApi api;
  api.devices = {Device({u"root\\corvanth"}), Device({u"root\\corvanth"})};
  api.devices[0].stateChangesThatSucceed = 1;
  api.devices[0].installFlags = 0x100;
  RestartRecord record;
  record.stateChange = setup::DICS_PROPCHANGE;
  RestartDevices(api, setup::DIGCF_PRESENT, kHardwareId, &record);
  EXPECT_EQ(record.devicesProcessed, 1u);
  EXPECT_EQ(record.restartNeeded, 0u);
}

TEST(RestartDevices, FixedBufferSkipsLongLists) {
  FakeSetupApi api;
  std::vector<std::u16string> long_list(30, u"USB\\VID_1234&PID_000");
  long_list.push_back(u"root\\corvanth");
  api.devices = {Device(long_list)};
  RestartRecord record;
  record.stateChange = setup::DICS_PROPCHANGE;
  EXPECT_EQ(RestartDevices(api, 0, kHardwareId, &record), 0u);
  EXPECT_EQ(record.devicesProcessed, 0u);
}

TEST(RestartDevices, ListFailureIsTwo) {
  FakeSetupApi api;
  api.listsFail = true;
  RestartRecord record;
  EXPECT_EQ(RestartDevices(api, 0, kHardwareId, &record), 2u);
}

}  // namespace
