#include "vdrive/virtual_adapter.h"

#include <gtest/gtest.h>

#include <cstring>

#include "driver_channel/control.h"
#include "mounting/descriptor.h"
#include "mounting/tables.h"
#include "platform/bytes.h"
#include "platform/device.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/process.h"
#include "support/temp_dir.h"
#include "vdrive/in_process.h"

namespace {

class AdapterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    handle_ = platform::OpenDevice(served_.DevicePath(), platform::kShareRead);
    ASSERT_TRUE(platform::IsValidHandle(handle_));
  }
  void TearDown() override { platform::CloseHandle(handle_); }

  // Sends raw bytes as they are, without SendControl's framing.
  bool SendRaw(std::vector<std::uint8_t>& buffer, std::uint32_t ioCode = kControlIoCode) {
    SameProcessCaller caller;
    return adapter_.HandleAdapterRequest(ioCode, buffer.data(),
                                         static_cast<std::uint32_t>(buffer.size()), caller);
  }

  static std::vector<std::uint8_t> Request(std::uint32_t size, std::uint32_t code,
                                           std::uint32_t parameter = 0) {
    std::vector<std::uint8_t> b(size, 0);
    EncodeControlHeader({kControlMagic, code, size - 16, parameter}, b.data());
    return b;
  }

  VirtualAdapter adapter_{1};
  InProcessAdapter served_{adapter_, 3};
  platform::Handle handle_ = 0;
};

TEST_F(AdapterTest, AnswersTheQueriesInTheirFields) {
  EXPECT_TRUE(Identify(handle_));
  EXPECT_TRUE(QueryLayout(handle_));
  const DriverVersion v = ReadDriverVersion(handle_);
  EXPECT_TRUE(v.IsCompatible());
  EXPECT_EQ(QueryDriveCount(handle_), 1u);
  EXPECT_EQ(QueryDriveState(handle_, 0), 0);
  std::uint32_t drive = 99;
  EXPECT_TRUE(QueryDefaultDrive(handle_, &drive));
  EXPECT_EQ(drive, 0u);
}

TEST_F(AdapterTest, DriveCountGoesFromZeroToSeven) {
  EXPECT_TRUE(SetDriveCount(handle_, 7, 1));
  EXPECT_EQ(QueryDriveCount(handle_), 7u);
  EXPECT_TRUE(SetDriveCount(handle_, 0, 0));
  EXPECT_EQ(QueryDriveCount(handle_), 0u);
  std::uint32_t drive = 99;
  EXPECT_FALSE(QueryDefaultDrive(handle_, &drive)) << "no drive: the answer is 7";
  EXPECT_FALSE(SetDriveCount(handle_, 8, 1));
  EXPECT_EQ(QueryDriveCount(handle_), 0u);
  SetDriveCount(handle_, 2, 1);
  EXPECT_FALSE(Unmount(handle_, 2)) << "drive 2 does not exist";
  std::vector<std::uint8_t> state = Request(24, 3, 2);
  EXPECT_FALSE(SendRaw(state));
}

TEST_F(AdapterTest, RefusesMalformedRequests) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> buffer;
    std::uint32_t ioCode;
  };
  auto wrongMagic = Request(16, 0);
  wrongMagic[0] ^= 1;
  auto wrongLength = Request(16, 0);
  wrongLength[8] = 4;
  auto shortState = Request(20, 3);  // QueryDriveState needs 24 bytes
  auto shortMount = Request(100, 5);
  Case cases[] = {
      {"wrong magic", wrongMagic, kControlIoCode},
      {"payloadLength disagrees with the size", wrongLength, kControlIoCode},
      {"short buffer", shortState, kControlIoCode},
      {"short mount", shortMount, kControlIoCode},
      {"shorter than a header", std::vector<std::uint8_t>(12, 0), kControlIoCode},
      {"code 7 is not an operation", Request(16, 7), kControlIoCode},
      {"code 11 is not an operation", Request(16, 11), kControlIoCode},
      {"code 99", Request(16, 99), kControlIoCode},
      {"another I/O control code", Request(16, 0), 0x43330},
  };
  for (auto& c : cases) EXPECT_FALSE(SendRaw(c.buffer, c.ioCode)) << c.name;
}

TEST_F(AdapterTest, HideSettingTakesEffectOnApply) {
  std::vector<std::pair<std::uint32_t, bool>> told;
  adapter_.onSettingsChanged = [&](std::uint32_t count, bool hide) {
    told.emplace_back(count, hide);
  };
  SetHideDrives(handle_, 1);
  EXPECT_FALSE(adapter_.HideDrives());
  ApplySettings(handle_);
  EXPECT_TRUE(adapter_.HideDrives());
  SetHideDrives(handle_, 0);
  ApplySettings(handle_);
  EXPECT_FALSE(adapter_.HideDrives());
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[0], std::make_pair(1u, true));
  EXPECT_EQ(told[1], std::make_pair(1u, false));
}

TEST_F(AdapterTest, DrivesOnlyAnswerIdentify) {
  std::vector<std::uint8_t> identify = Request(16, 0);
  EXPECT_TRUE(adapter_.HandleDriveRequest(0, kControlIoCode, identify.data(), 16));
  EXPECT_FALSE(adapter_.HandleDriveRequest(1, kControlIoCode, identify.data(), 16))
      << "drive 1 does not exist";
  std::vector<std::uint8_t> count = Request(16, 2);
  EXPECT_FALSE(adapter_.HandleDriveRequest(0, kControlIoCode, count.data(), 16));
}

// A hand-built description of a three-sector data track, every table filled.
class MountTest : public AdapterTest {
 protected:
  void SetUp() override {
    AdapterTest::SetUp();
    std::string image;
    for (int sector = 0; sector < 3; ++sector) {
      std::string raw(2352, '\0');
      std::memcpy(raw.data(), kSyncPattern, 12);
      raw[15] = 1;
      for (int i = 0; i < 2048; ++i) raw[16 + i] = static_cast<char>('A' + sector);
      image += raw;
    }
    path_ = dir_.Write("track.bin", image);
  }

  // Builds the request; the caller owns the tables until ReleaseDescriptor.
  MountDescriptor Build() {
    MountDescriptor d;
    d.processId = platform::CurrentProcessId();
    d.imageFile = platform::OpenFileForRead(dir_.WideFile("track.bin"));
    d.sectorSize = 2352;
    d.reservedOne = 1;
    d.mediaKind = kMediaCd;
    d.imageKind = kImageFlac;  // any kind with a seek table
    d.sessionCount = 1;
    d.sectorCount = 3;
    d.extentTable = AllocExtentTable(1);
    SetExtent(d.extentTable, 0, {kMode1, 0x0B, 0, 3, 2352, 0});
    d.rawToc = WriteRawToc(
        1, {{1, 0x14, 0, 0xA0, 0, 0, 0, 0, 1, 0, 0}, {1, 0x14, 0, 0x01, 0, 0, 0, 0, 0, 2, 0}});
    d.cdText = AllocCdTextBlock(1);
    d.cdText[4] = 0x80;
    auto* seek = static_cast<std::uint8_t*>(platform::HeapAllocZero(16));
    bytes::PutLe32(seek + 8, 1764);
    bytes::PutLe32(seek + 12, 7056);
    d.SetFormatTableBlock(seek);
    d.SetParamU32(76, 2);
    return d;
  }

  bool MountIt(MountDescriptor& d, std::uint32_t drive = 0) {
    std::uint8_t request[128] = {};
    EncodeDescriptor(d, request + 16);
    return Mount(handle_, request, drive);
  }

  TempDir dir_;
  std::string path_;
};

TEST_F(MountTest, KeepsItsOwnCopyAfterTheCallerReleasesEverything) {
  MountDescriptor d = Build();
  std::uint8_t* tables[] = {d.extentTable, d.rawToc, d.cdText, d.FormatTableBlock()};
  const std::size_t sizes[] = {ExtentTableSize(1), RawTocSize(d.rawToc), CdTextSize(d.cdText), 16};
  ASSERT_TRUE(MountIt(d));
  // Scribble over the caller's tables before freeing them, then close the file.
  for (int i = 0; i < 4; ++i) std::memset(tables[i], 0xA5, sizes[i]);
  ReleaseDescriptor(&d);

  EXPECT_EQ(QueryDriveState(handle_, 0), 1);
  auto medium = adapter_.MediumIn(0);
  ASSERT_NE(medium, nullptr);
  EXPECT_EQ(medium->SectorCount(), 3u);
  ASSERT_EQ(medium->Extents().size(), 1u);
  EXPECT_EQ(medium->Extents()[0], (Extent{kMode1, 0x0B, 0, 3, 2352, 0}));
  ASSERT_EQ(medium->RawToc().size(), 26u);
  EXPECT_EQ(medium->RawToc()[1], 24);
  EXPECT_EQ(medium->RawToc()[4 + 11 + 3], 0x01);
  ASSERT_EQ(medium->CdText().size(), 22u);
  EXPECT_EQ(medium->CdText()[4], 0x80);
  ASSERT_EQ(medium->FormatTable().size(), 16u);
  EXPECT_EQ(bytes::GetLe32(&medium->FormatTable()[12]), 7056u);

  std::uint8_t data[2048];
  for (std::uint32_t lba = 0; lba < 3; ++lba) {
    ASSERT_TRUE(medium->ReadUserData(lba, data));
    EXPECT_EQ(data[0], 'A' + lba);
    EXPECT_EQ(data[2047], 'A' + lba);
  }
  EXPECT_FALSE(medium->ReadUserData(3, data));
  std::uint8_t raw[2352];
  ASSERT_TRUE(medium->ReadRawSector(2, raw));
  EXPECT_TRUE(HasSyncPattern(raw, sizeof raw));

  std::uint32_t drive = 99;
  EXPECT_FALSE(QueryDefaultDrive(handle_, &drive)) << "the only drive is full";
  EXPECT_TRUE(Unmount(handle_, 0));
  EXPECT_EQ(QueryDriveState(handle_, 0), 0);
  EXPECT_TRUE(medium->ReadUserData(0, data)) << "a holder keeps the medium it took";
}

TEST_F(MountTest, RefusesImpossibleDescriptions) {
  struct Case {
    const char* name;
    std::function<void(MountDescriptor&)> spoil;
  };
  const Case cases[] = {
      {"extents go backwards",
       [](MountDescriptor& d) {
         platform::HeapFree(d.extentTable);
         d.extentTable = AllocExtentTable(2);
         SetExtent(d.extentTable, 0, {kMode1, 0x0B, 2, 3, 2352, 0});
         SetExtent(d.extentTable, 1, {kMode1, 0x0B, 0, 2, 2352, 0});
       }},
      {"extent of 1000-byte sectors",
       [](MountDescriptor& d) {
         SetExtent(d.extentTable, 0, {kMode1, 0x0B, 0, 3, 1000, 0});
       }},
      {"seek table decreases",
       [](MountDescriptor& d) {
         bytes::PutLe32(d.FormatTableBlock() + 8, 0);
         bytes::PutLe32(d.FormatTableBlock(), 5);
       }},
      {"seek count beyond reason", [](MountDescriptor& d) { d.SetParamU32(76, 0x7FFFFFFF); }},
      {"seek count zero", [](MountDescriptor& d) { d.SetParamU32(76, 0); }},
      {"toc length not whole descriptors", [](MountDescriptor& d) { d.rawToc[1] = 23; }},
      {"cd-text length not whole packs", [](MountDescriptor& d) { d.cdText[1] = 21; }},
      {"unknown image kind",
       [](MountDescriptor& d) {
         // Kind 2 owns no heap table, so the release would not free it.
         platform::HeapFree(d.FormatTableBlock());
         d.formatTable = 0;
         d.imageKind = 2;
       }},
      {"sector size 2336", [](MountDescriptor& d) { d.sectorSize = 2336; }},
      {"no image file",
       [](MountDescriptor& d) {
         platform::CloseHandle(d.imageFile);
         d.imageFile = 0;
       }},
  };
  for (const auto& c : cases) {
    MountDescriptor d = Build();
    c.spoil(d);
    EXPECT_FALSE(MountIt(d)) << c.name;
    EXPECT_EQ(QueryDriveState(handle_, 0), 0) << c.name;
    ReleaseDescriptor(&d);
  }
}

TEST_F(MountTest, AnExtentThatEndsBeforeItStartsHoldsNothing) {
  // A truncated data file: the second track starts past its end.
  MountDescriptor d = Build();
  platform::HeapFree(d.extentTable);
  d.extentTable = AllocExtentTable(2);
  SetExtent(d.extentTable, 0, {kMode1, 0x0B, 0, 2, 2352, 0});
  SetExtent(d.extentTable, 1, {kModeNoSync, 0, 5, 3, 2352, 5 * 2352});
  ASSERT_TRUE(MountIt(d));
  ReleaseDescriptor(&d);
  auto medium = adapter_.MediumIn(0);
  ASSERT_NE(medium, nullptr);
  std::uint8_t data[2048];
  EXPECT_TRUE(medium->ReadUserData(1, data));
  EXPECT_EQ(data[0], 'B');
  EXPECT_FALSE(medium->ReadUserData(2, data)) << "no extent holds sector 2";
}

TEST_F(MountTest, UnmountAllAndShrinkingTheDriveCountDetachMedia) {
  SetDriveCount(handle_, 3, 1);
  for (std::uint32_t drive : {0u, 2u}) {
    MountDescriptor d = Build();
    ASSERT_TRUE(MountIt(d, drive));
    ReleaseDescriptor(&d);
  }
  std::uint32_t drive = 99;
  ASSERT_TRUE(QueryDefaultDrive(handle_, &drive));
  EXPECT_EQ(drive, 1u) << "the lowest empty drive";
  SetDriveCount(handle_, 2, 1);
  EXPECT_EQ(adapter_.MediumIn(2), nullptr);
  EXPECT_NE(adapter_.MediumIn(0), nullptr);
  UnmountAll(handle_);
  EXPECT_EQ(adapter_.MediumIn(0), nullptr);
  MountDescriptor d = Build();
  EXPECT_FALSE(MountIt(d, 5)) << "drive 5 does not exist";
  ReleaseDescriptor(&d);
}

}  // namespace
