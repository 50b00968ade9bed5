#include "driver_channel/adapter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "channel_fixture.h"
#include "driver_channel/control.h"
#include "driver_channel/drive_letters.h"
#include "platform/bytes.h"
#include "platform/device.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/posix/device_table.h"
#include "platform/text.h"
#include "vdrive/virtual_adapter.h"

namespace {

using platform::posix::AttachDevice;
using platform::posix::DefineDosDevice;
using platform::posix::DetachDevice;
using platform::posix::RemoveDosDevice;

std::wstring PathOf(const std::wstring& linkName) { return L"\\\\.\\" + linkName; }

// A DOS-device link with a device behind it; both go when the link goes.
class Link {
 public:
  Link(std::wstring name, std::wstring target, platform::posix::DeviceHandler handler)
      : name_(std::move(name)) {
    DefineDosDevice(name_, target);
    if (handler) AttachDevice(PathOf(name_), std::move(handler));
  }
  ~Link() {
    RemoveDosDevice(name_);
    DetachDevice(PathOf(name_));
  }
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

 private:
  std::wstring name_;
};

// The stand-in driver's adapter behind a handler.
platform::posix::DeviceHandler Serving(VirtualAdapter& adapter) {
  return [&adapter](std::uint32_t code, std::uint8_t* buffer, std::uint32_t size) {
    SameProcessCaller caller;
    return adapter.HandleAdapterRequest(code, buffer, size, caller);
  };
}

// Another driver's adapter: notes that it was asked, refuses everything.
platform::posix::DeviceHandler Foreign(std::vector<std::wstring>* asked, std::wstring name) {
  return [asked, name](std::uint32_t, std::uint8_t*, std::uint32_t) {
    asked->push_back(name);
    return false;
  };
}

class AdapterDiscoveryTest : public ChannelTest {};

TEST_F(AdapterDiscoveryTest, ProbesStorportAdaptersInNameOrderAndPassesOverOthers) {
  VirtualAdapter driver(2);
  std::vector<std::wstring> asked;
  Link raid1(L"Scsi1:", L"\\Device\\RaidPort0", Foreign(&asked, L"Scsi1:"));
  Link ide(L"Scsi3:", L"\\Device\\Ide\\IdePort0", Foreign(&asked, L"Scsi3:"));
  Link upper(L"SCSI2:", L"\\Device\\Scsi\\corvanth", Foreign(&asked, L"SCSI2:"));
  Link raid2(L"Scsi4:", L"\\device\\raidport1", Foreign(&asked, L"Scsi4:"));
  Link noColon(L"Scsi6", L"\\Device\\Scsi\\corvanth", Foreign(&asked, L"Scsi6"));
  Link ours(L"Scsi5:", L"\\Device\\RaidPort2", Serving(driver));
  Link after(L"Scsi7:", L"\\Device\\RaidPort3", Foreign(&asked, L"Scsi7:"));

  const platform::Handle h = OpenAdapter();
  ASSERT_TRUE(platform::IsValidHandle(h));
  EXPECT_EQ(QueryDriveCount(h), 2u) << "the handle reaches the driver's adapter";
  platform::CloseHandle(h);
  EXPECT_EQ(asked, (std::vector<std::wstring>{L"Scsi1:", L"Scsi4:"}))
      << "only storport links are probed, in list order, until the driver answers";
  EXPECT_EQ(RememberedAdapterPort(), 5);
}

TEST_F(AdapterDiscoveryTest, RemembersThePortAndScansAgainOnlyWhenItFails) {
  VirtualAdapter driver(1);
  auto link = std::make_unique<Link>(L"Scsi5:", L"\\Device\\Scsi\\corvanth", Serving(driver));

  const std::uint32_t before = platform::posix::DosDeviceListings();
  platform::Handle h = OpenAdapter();
  ASSERT_TRUE(platform::IsValidHandle(h));
  platform::CloseHandle(h);
  EXPECT_EQ(platform::posix::DosDeviceListings(), before + 1) << "the first action scans";
  EXPECT_EQ(RememberedAdapterPort(), 5);

  h = OpenAdapter();
  ASSERT_TRUE(platform::IsValidHandle(h));
  platform::CloseHandle(h);
  EXPECT_EQ(platform::posix::DosDeviceListings(), before + 1) << "the next opens directly";

  // The driver comes back on another port: one failed open, then a full scan.
  link.reset();
  Link moved(L"Scsi6:", L"\\Device\\Scsi\\corvanth", Serving(driver));
  h = OpenAdapter();
  ASSERT_TRUE(platform::IsValidHandle(h));
  platform::CloseHandle(h);
  EXPECT_EQ(platform::posix::DosDeviceListings(), before + 2);
  EXPECT_EQ(RememberedAdapterPort(), 6);
}

TEST_F(AdapterDiscoveryTest, NoAdapterForgetsThePort) {
  {
    VirtualAdapter driver(1);
    Link link(L"Scsi5:", L"\\Device\\Scsi\\corvanth", Serving(driver));
    platform::CloseHandle(OpenAdapter());
    ASSERT_EQ(RememberedAdapterPort(), 5);
  }
  EXPECT_FALSE(platform::IsValidHandle(OpenAdapter()));
  EXPECT_EQ(RememberedAdapterPort(), -1);
}

TEST_F(AdapterDiscoveryTest, AnAdapterWithTheWrongLayoutIsPassedOver) {
  // Answers Identify, but QueryLayout with 128 and 16: not an adapter this program can use.
  auto wrongLayout = [](std::uint32_t, std::uint8_t* buffer, std::uint32_t size) {
    if (size == kLongRequestSize && bytes::GetLe32(buffer + 4) == 4) {
      bytes::PutLe32(buffer + 16, 128);
      bytes::PutLe32(buffer + 20, 16);
    }
    return true;
  };
  Link odd(L"Scsi1:", L"\\Device\\Scsi\\corvanth", wrongLayout);
  EXPECT_FALSE(platform::IsValidHandle(OpenAdapterPort(1)));
  VirtualAdapter driver(1);
  Link ours(L"Scsi2:", L"\\Device\\Scsi\\corvanth", Serving(driver));
  const platform::Handle h = OpenAdapter();
  EXPECT_TRUE(platform::IsValidHandle(h));
  platform::CloseHandle(h);
  EXPECT_EQ(RememberedAdapterPort(), 2);
}

TEST_F(AdapterDiscoveryTest, RecognisesOnlyAdapterLinks) {
  struct Case {
    const wchar_t* name;
    const wchar_t* target;
    int port;
  } cases[] = {
      {L"Scsi0:", L"\\Device\\Scsi\\corvanth", 0}, {L"Scsi12:", L"\\DEVICE\\SCSI\\CORVANTH1", 12},
      {L"Scsi3:", L"\\Device\\RaidPort7", 3},      {L"Scsi4:", L"\\Device\\Ide\\IdePort0", -1},
      {L"Scsi8:", L"\\Device\\Scsi\\other", -1},   {L"scsi9:", L"\\Device\\Scsi\\corvanth", -1},
      {L"SCSI2:", L"\\Device\\RaidPort0", -1},     {L"Scsi:", L"\\Device\\RaidPort0", -1},
      {L"Scsix1:", L"\\Device\\RaidPort0", -1},
  };
  for (const auto& c : cases) {
    DefineDosDevice(c.name, c.target);
    EXPECT_EQ(AdapterPortOf(c.name), c.port) << platform::ToUtf8(c.name);
    RemoveDosDevice(c.name);
  }
  EXPECT_EQ(AdapterPortOf(L"Scsi5:"), -1) << "a name that is not defined";
}

TEST_F(AdapterDiscoveryTest, ListGrowsPastTheFirstBlock) {
  // About 150000 characters of names: the first block of 65535 is too small twice over.
  std::vector<std::wstring> names;
  for (int i = 0; i < 6000; ++i) names.push_back(L"GLOBALROOT-Volume-" + std::to_wstring(i));
  for (const auto& n : names) DefineDosDevice(n, L"\\Device\\HarddiskVolume1");
  VirtualAdapter driver(1);
  Link ours(L"Scsi7:", L"\\Device\\Scsi\\corvanth", Serving(driver));

  const DosDeviceList list = ListDosDevices();
  ASSERT_TRUE(list);
  std::vector<std::wstring> listed;
  for (const wchar_t* n = list.get(); *n; n += std::wcslen(n) + 1) listed.emplace_back(n);
  ASSERT_EQ(listed.size(), names.size() + 1);
  EXPECT_EQ(listed.front(), names.front());
  EXPECT_EQ(listed.back(), L"Scsi7:");

  const platform::Handle h = OpenAdapter();
  EXPECT_TRUE(platform::IsValidHandle(h));
  platform::CloseHandle(h);
  for (const auto& n : names) RemoveDosDevice(n);
}

TEST_F(AdapterDiscoveryTest, OpenDeviceRetriesSharingReadOnly) {
  std::vector<std::uint32_t> tried;
  const std::wstring path = L"\\\\.\\Scsi4:";
  AttachDevice(
      path, [](std::uint32_t, std::uint8_t*, std::uint32_t) { return true; },
      [&tried](std::uint32_t share) {
        tried.push_back(share);
        return (share & platform::kShareWrite) ? platform::ERROR_SHARING_VIOLATION
                                               : platform::ERROR_SUCCESS;
      });
  const platform::Handle h = OpenDevice(path);
  EXPECT_TRUE(platform::IsValidHandle(h));
  EXPECT_EQ(tried, (std::vector<std::uint32_t>{platform::kShareRead | platform::kShareWrite,
                                               platform::kShareRead}));
  platform::CloseHandle(h);
  DetachDevice(path);

  // Held by someone who shares nothing: both attempts fail.
  AttachDevice(L"\\\\.\\Scsi5:", [](std::uint32_t, std::uint8_t*, std::uint32_t) { return true; });
  const platform::Handle holder = platform::OpenDevice(L"\\\\.\\Scsi5:", 0);
  ASSERT_TRUE(platform::IsValidHandle(holder));
  EXPECT_FALSE(platform::IsValidHandle(OpenDevice(L"\\\\.\\Scsi5:")));
  EXPECT_EQ(platform::GetLastError(), platform::ERROR_SHARING_VIOLATION);
  platform::CloseHandle(holder);
  const platform::Handle again = OpenDevice(L"\\\\.\\Scsi5:");
  EXPECT_TRUE(platform::IsValidHandle(again)) << "free once the holder closes";
  platform::CloseHandle(again);
  DetachDevice(L"\\\\.\\Scsi5:");
}

// --- Drive letters ---------------------------------------------------------------------------

class DriveLetterTest : public ChannelTest {
 protected:
  void TearDown() override {
    for (wchar_t letter : defined_) {
      platform::posix::RemoveDrive(letter);
      DetachDevice(std::wstring(L"\\\\.\\") + letter + L":");
    }
    ChannelTest::TearDown();
  }

  // A drive letter whose device answers the SCSI address with target (or fails it when target
  // is negative) and hands every other request to identify.
  void Define(wchar_t letter, std::uint32_t type, int target,
              std::function<bool(std::uint32_t, std::uint8_t*, std::uint32_t)> identify) {
    defined_.push_back(letter);
    platform::posix::DefineDrive(letter, type);
    AttachDevice(std::wstring(L"\\\\.\\") + letter + L":",
                 [target, identify, letter, this](std::uint32_t code, std::uint8_t* buffer,
                                                  std::uint32_t size) {
                   opened_.push_back(letter);
                   if (code == platform::IOCTL_SCSI_GET_ADDRESS) {
                     if (target < 0 || size != 8) return false;
                     // SCSI_ADDRESS as Windows lays it out: the ULONG Length (8), then
                     // PortNumber, PathId, TargetId and Lun. The port number is unlike the
                     // adapter's (it is not compared); path id and lun are no drive numbers.
                     const std::uint8_t address[8] = {8, 0, 0, 0, 4, 9, 0, 9};
                     std::memcpy(buffer, address, sizeof address);
                     buffer[6] = static_cast<std::uint8_t>(target);
                     return true;
                   }
                   return identify(code, buffer, size);
                 });
  }

  // A drive of the stand-in driver: its own device answers Identify.
  std::function<bool(std::uint32_t, std::uint8_t*, std::uint32_t)> Virtual(std::uint32_t drive) {
    return [this, drive](std::uint32_t code, std::uint8_t* buffer, std::uint32_t size) {
      return driver_.HandleDriveRequest(drive, code, buffer, size);
    };
  }
  static bool Physical(std::uint32_t, std::uint8_t*, std::uint32_t) { return false; }

  VirtualAdapter driver_{7};
  std::vector<wchar_t> defined_;
  std::vector<wchar_t> opened_;
};

TEST_F(DriveLetterTest, TableHoldsTheLetterOfEachVirtualDrive) {
  Define(L'D', 3 /*DRIVE_FIXED*/, 0, Virtual(0));
  Define(L'E', platform::DRIVE_CDROM, 0, Physical);
  Define(L'F', platform::DRIVE_CDROM, 1, Virtual(1));
  Define(L'H', platform::DRIVE_CDROM, -1, Virtual(2));
  Define(L'I', platform::DRIVE_CDROM, 1, Virtual(1));
  Define(L'K', platform::DRIVE_CDROM, 3, Virtual(3));

  std::uint8_t table[kDriveLetterTableSize] = {};
  EXPECT_EQ(ListDriveLetters(table), 3) << "F, I and K";
  std::uint8_t expected[kDriveLetterTableSize] = {};
  expected[1] = 'I';  // two letters for drive 1: the later one stays
  expected[3] = 'K';
  EXPECT_EQ(std::vector<std::uint8_t>(table, table + 26),
            std::vector<std::uint8_t>(expected, expected + 26));
  EXPECT_EQ(std::count(opened_.begin(), opened_.end(), L'D'), 0) << "a fixed disk is never opened";

  std::uint32_t drive = 99;
  const platform::Handle f = MapDriveLetter(L'F', &drive);
  ASSERT_TRUE(platform::IsValidHandle(f));
  EXPECT_EQ(drive, 1u);
  EXPECT_TRUE(Identify(f)) << "the handle is the drive's own device";
  platform::CloseHandle(f);
  EXPECT_FALSE(platform::IsValidHandle(MapDriveLetter(L'E', &drive))) << "a physical drive";
  EXPECT_FALSE(platform::IsValidHandle(MapDriveLetter(L'f', &drive))) << "upper case only";
  EXPECT_FALSE(platform::IsValidHandle(MapDriveLetter(L'[', &drive)));
}

TEST_F(DriveLetterTest, LinuxHasNoLettersForTheDrives) {
  std::uint8_t table[kDriveLetterTableSize] = {};
  EXPECT_EQ(ListDriveLetters(table), 0);
  EXPECT_EQ(std::count(table, table + 26, 0), 26);
  std::uint32_t drive = 99;
  EXPECT_FALSE(platform::IsValidHandle(MapDriveLetter(L'C', &drive)));
}

}  // namespace
