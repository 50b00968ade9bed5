#include "driver_channel/mount.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <future>
#include <string>
#include <vector>

#include "channel_fixture.h"
#include "driver_channel/control.h"
#include "driver_channel/mount_lock.h"
#include "driver_channel/mount_record.h"
#include "platform/bytes.h"
#include "platform/files.h"
#include "platform/posix/device_table.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "vdrive/in_process.h"
#include "vdrive/virtual_adapter.h"

namespace {

// A plain 2048-byte-sector image whose sector n is filled with the byte seed + n.
std::string MakeImage(const TempDir& dir, const std::string& name, int sectors, int seed) {
  std::string bytes;
  for (int n = 0; n < sectors; ++n) bytes.append(2048, static_cast<char>(seed + n));
  return dir.Write(name, bytes);
}

// The describers a test mounts with, in place of the format dispatch.
int lastImageFd = -1;
bool lockHeldByOthersWhileDescribing = false;

ReadResult DescribePlain(MountDescriptor* d, wchar_t* path) {
  d->imageFile = platform::OpenFileForRead(path);
  if (!platform::IsValidHandle(d->imageFile)) return ReadResult::kFailed;
  std::uint64_t size = 0;
  platform::GetFileSize(d->imageFile, &size);
  lastImageFd = static_cast<int>(d->imageFile);
  d->sectorSize = 2048;
  d->mediaKind = kMediaDvd;
  d->imageKind = kImagePlain;
  d->sessionCount = 1;
  d->sectorCount = static_cast<std::uint32_t>(size / 2048);
  lockHeldByOthersWhileDescribing = !std::async(std::launch::async, [] {
                                       if (!TryEnterMountLock()) return false;
                                       LeaveMountLock();
                                       return true;
                                     }).get();
  return ReadResult::kDone;
}
ReadResult DescribeFails(MountDescriptor*, wchar_t*) { return ReadResult::kFailed; }
ReadResult DescribeCancelled(MountDescriptor*, wchar_t*) { return ReadResult::kCancelled; }

bool LockFreeForOtherThreads() {
  return std::async(std::launch::async,
                    [] {
                      if (!TryEnterMountLock()) return false;
                      LeaveMountLock();
                      return true;
                    })
      .get();
}

std::wstring Record(std::uint32_t drive) {
  std::wstring path;
  return ReadMountRecord(drive, &path) ? path : L"<none>";
}

class MountTest : public ChannelTest {
 protected:
  void SetUp() override {
    ChannelTest::SetUp();
    adapter_ = OpenAdapter();
    ASSERT_TRUE(platform::IsValidHandle(adapter_));
  }
  void TearDown() override {
    platform::CloseHandle(adapter_);
    ChannelTest::TearDown();
  }

  std::wstring Wide(const std::string& s) { return platform::FromUtf8(s); }

  VirtualAdapter driver_{7};
  InProcessAdapter served_{driver_, 2};
  platform::Handle adapter_ = 0;
};

TEST_F(MountTest, MountRecordsTheLongPathAndASecondMountReplacesIt) {
  const std::string first = MakeImage(dir_, "first.iso", 3, 10);
  const std::string second = MakeImage(dir_, "second.iso", 2, 50);

  ASSERT_TRUE(MountImageWith(adapter_, Wide(first).c_str(), 3, DescribePlain));
  EXPECT_TRUE(lockHeldByOthersWhileDescribing);
  EXPECT_TRUE(LockFreeForOtherThreads());
  EXPECT_EQ(Record(3), Wide(first));
  // The driver holds the image itself: the mounting process has closed its descriptor.
  EXPECT_EQ(::fcntl(lastImageFd, F_GETFD), -1);
  auto medium = driver_.MediumIn(3);
  ASSERT_TRUE(medium);
  std::uint8_t sector[2048];
  ASSERT_TRUE(medium->ReadUserData(2, sector));
  EXPECT_EQ(sector[0], 12);
  EXPECT_EQ(sector[2047], 12);

  ASSERT_TRUE(MountImageWith(adapter_, Wide(second).c_str(), 3, DescribePlain));
  EXPECT_EQ(Record(3), Wide(second));
  std::wstring raw;
  ASSERT_TRUE(platform::RegistryReadString(platform::RegistryRoot::CurrentUser,
                                           L"SOFTWARE\\Corvanth\\Stat", L"3", &raw));
  EXPECT_EQ(raw, Wide(second));
  EXPECT_EQ(driver_.MediumIn(3)->SectorCount(), 2u);
}

TEST_F(MountTest, ARefusedMountKeepsThePreviousRecordAndWritesNone) {
  const std::string image = MakeImage(dir_, "a.iso", 1, 0);
  const std::string other = MakeImage(dir_, "b.iso", 1, 0);
  ASSERT_TRUE(MountImageWith(adapter_, Wide(image).c_str(), 1, DescribePlain));

  SetDriveCount(adapter_, 1, 1);  // drive 1 is gone: the driver refuses it
  EXPECT_FALSE(MountImageWith(adapter_, Wide(other).c_str(), 1, DescribePlain));
  EXPECT_EQ(::fcntl(lastImageFd, F_GETFD), -1) << "released although refused";
  EXPECT_EQ(Record(1), Wide(image)) << "the previous record stays";
  EXPECT_FALSE(MountImageWith(adapter_, Wide(other).c_str(), 4, DescribePlain));
  EXPECT_EQ(Record(4), L"<none>");
  EXPECT_TRUE(LockFreeForOtherThreads());
}

TEST_F(MountTest, AFailedDescriptionIsNotSent) {
  const std::string image = MakeImage(dir_, "a.iso", 1, 0);
  for (DescribeFunction describe : {DescribeFails, DescribeCancelled}) {
    EXPECT_FALSE(MountImageWith(adapter_, Wide(image).c_str(), 0, describe));
    EXPECT_FALSE(driver_.MediumIn(0));
    EXPECT_EQ(Record(0), L"<none>");
    EXPECT_TRUE(LockFreeForOtherThreads());
  }
  EXPECT_FALSE(MountImageWith(adapter_, Wide(dir_.File("missing.iso")).c_str(), 0, DescribePlain));
}

TEST_F(MountTest, ALinkedOrDottedPathIsRecordedAsTheRealPath) {
  const std::string image = MakeImage(dir_, "images/real.iso", 1, 0);
  ASSERT_EQ(::symlink(image.c_str(), dir_.File("link.iso").c_str()), 0);
  ASSERT_TRUE(MountImageWith(adapter_, Wide(dir_.File("link.iso")).c_str(), 0, DescribePlain));
  EXPECT_EQ(Record(0), Wide(image));
  ASSERT_TRUE(MountImageWith(adapter_, Wide(dir_.File("images/../images/./real.iso")).c_str(), 1,
                             DescribePlain));
  EXPECT_EQ(Record(1), Wide(image));
}

TEST_F(MountTest, UnmountRemovesTheRecordEvenWhenTheDriverRefuses) {
  const std::string image = MakeImage(dir_, "a.iso", 1, 0);
  ASSERT_TRUE(MountImageWith(adapter_, Wide(image).c_str(), 2, DescribePlain));
  ASSERT_TRUE(MountImageWith(adapter_, Wide(image).c_str(), 3, DescribePlain));

  EXPECT_TRUE(UnmountDrive(adapter_, 2));
  EXPECT_FALSE(driver_.MediumIn(2));
  EXPECT_EQ(Record(2), L"<none>");
  EXPECT_EQ(Record(3), Wide(image)) << "other drives keep theirs";

  SetDriveCount(adapter_, 3, 1);  // drive 3 goes away with its image; its record stays
  EXPECT_EQ(Record(3), Wide(image));
  EXPECT_FALSE(UnmountDrive(adapter_, 3));
  EXPECT_EQ(Record(3), L"<none>");
  EXPECT_TRUE(LockFreeForOtherThreads());
}

TEST_F(MountTest, UnmountAllEmptiesTheDrivesAndTheRecord) {
  const std::string image = MakeImage(dir_, "a.iso", 1, 0);
  ASSERT_TRUE(MountImageWith(adapter_, Wide(image).c_str(), 0, DescribePlain));
  ASSERT_TRUE(MountImageWith(adapter_, Wide(image).c_str(), 6, DescribePlain));
  UnmountAllDrives(platform::kInvalidHandle);  // opens the adapter itself
  EXPECT_FALSE(driver_.MediumIn(0));
  EXPECT_FALSE(driver_.MediumIn(6));
  EXPECT_EQ(Record(0), L"<none>");
  EXPECT_EQ(Record(6), L"<none>");
}

TEST_F(ChannelTest, UnmountAllWithoutADriverStillClearsTheRecord) {
  for (std::uint32_t d = 0; d < 7; ++d) RecordMount(d, L"/images/x" + std::to_wstring(d) + L".iso");
  EXPECT_EQ(Record(6), L"/images/x6.iso");
  UnmountAllDrives(platform::kInvalidHandle);
  for (std::uint32_t d = 0; d < 7; ++d) EXPECT_EQ(Record(d), L"<none>") << d;
}

TEST_F(ChannelTest, DrivesSevenAndAboveAreNeverRecorded) {
  RecordMount(7, L"/images/seven.iso");
  RecordMount(200, L"/images/many.iso");
  EXPECT_EQ(Record(7), L"<none>");
  EXPECT_EQ(Record(200), L"<none>");
  RecordMount(6, L"/images/six.iso");
  EXPECT_EQ(Record(6), L"/images/six.iso");
}

// The driver requests of mount, unmount and unmount-all go out with MountLock held.
TEST_F(ChannelTest, DriverRequestsOfChangesRunUnderTheLock) {
  VirtualAdapter driver(7);
  std::vector<std::pair<std::uint32_t, bool>> seen;  // operation code, lock held by us
  const std::wstring path = L"\\\\.\\Scsi4:";
  platform::posix::AttachDevice(
      path, [&](std::uint32_t code, std::uint8_t* buffer, std::uint32_t size) {
        seen.emplace_back(bytes::GetLe32(buffer + 4), !LockFreeForOtherThreads());
        SameProcessCaller caller;
        return driver.HandleAdapterRequest(code, buffer, size, caller);
      });
  platform::posix::DefineDosDevice(L"Scsi4:", L"\\Device\\Scsi\\corvanth");
  const std::string image = MakeImage(dir_, "a.iso", 1, 0);
  const platform::Handle adapter = OpenAdapter();
  ASSERT_TRUE(platform::IsValidHandle(adapter));
  seen.clear();
  ASSERT_TRUE(MountImageWith(adapter, platform::FromUtf8(image).c_str(), 0, DescribePlain));
  UnmountDrive(adapter, 0);
  UnmountAllDrives(adapter);
  QueryDriveState(adapter, 0);
  EXPECT_EQ(seen, (std::vector<std::pair<std::uint32_t, bool>>{
                      {5, true}, {6, true}, {8, true}, {3, false}}));
  platform::CloseHandle(adapter);
  platform::posix::RemoveDosDevice(L"Scsi4:");
  platform::posix::DetachDevice(path);
}

TEST_F(MountTest, StatusQueriesOpenTheAdapterThemselves) {
  const std::string image = MakeImage(dir_, "a.iso", 1, 0);
  EXPECT_FALSE(IsDriveMounted(1));
  ASSERT_TRUE(MountImageWith(adapter_, Wide(image).c_str(), 1, DescribePlain));
  EXPECT_TRUE(IsDriveMounted(1));
  EXPECT_FALSE(IsDriveMounted(9)) << "no such drive";
  std::uint32_t count = 0;
  EXPECT_EQ(QueryDriverStatus(&count), 1);
  EXPECT_EQ(count, 7u);
  EXPECT_EQ(QueryDriverStatus(nullptr), 1);
}

// A driver of another version that answers: present, but no count.
TEST_F(ChannelTest, DriverStatusFollowsTheVersion) {
  EXPECT_EQ(QueryDriverStatus(nullptr), 0) << "no adapter";
  struct Case {
    int major, minor;
    bool versionAnswers;
    int status;
  } cases[] = {{1, 5, true, 1}, {2, 6, true, 1}, {0, 0, false, 0}};
  for (const auto& c : cases) {
    VirtualAdapter driver(4);
    platform::posix::AttachDevice(
        L"\\\\.\\Scsi6:", [&](std::uint32_t code, std::uint8_t* buffer, std::uint32_t size) {
          if (bytes::GetLe32(buffer + 4) == 10) {
            if (!c.versionAnswers) return false;
            buffer[18] = static_cast<std::uint8_t>(c.major);
            buffer[19] = static_cast<std::uint8_t>(c.minor);
            return true;
          }
          SameProcessCaller caller;
          return driver.HandleAdapterRequest(code, buffer, size, caller);
        });
    platform::posix::DefineDosDevice(L"Scsi6:", L"\\Device\\Scsi\\corvanth");
    std::uint32_t count = 99;
    EXPECT_EQ(QueryDriverStatus(&count), c.status) << c.major << "." << c.minor;
    EXPECT_EQ(count, 99u) << "the count is asked only of a 1.6 driver";
    platform::posix::RemoveDosDevice(L"Scsi6:");
    platform::posix::DetachDevice(L"\\\\.\\Scsi6:");
  }
}

}  // namespace
