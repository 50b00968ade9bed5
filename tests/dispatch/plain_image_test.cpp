// Plain images made by real tools, described by DescribeImage and read back through the
// stand-in driver.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "dispatch/dispatch.h"
#include "driver_channel/control.h"
#include "image_fixtures.h"
#include "mounting/tables.h"
#include "platform/device.h"
#include "platform/files.h"
#include "platform/process.h"
#include "vdrive/in_process.h"
#include "vdrive/virtual_adapter.h"

namespace {

class PlainImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTool("xorriso")) GTEST_SKIP() << "xorriso is not installed";
    iso_ = MakeXorrisoIso(dir_, "data.iso");
    ASSERT_FALSE(iso_.empty()) << "xorriso failed";
    isoBytes_ = ReadWholeText(iso_);
    ASSERT_EQ(isoBytes_.size() % 2048, 0u);
  }

  // Describes the file named name in the test folder, as the mount operation does.
  ReadResult Describe(const std::string& name, MountDescriptor* d,
                      std::wstring* pathAfter = nullptr) {
    const std::wstring path = dir_.WideFile(name);
    std::vector<wchar_t> buffer(path.begin(), path.end());
    buffer.push_back(L'\0');
    const ReadResult result = DescribeImage(d, buffer.data());
    if (pathAfter) *pathAfter = buffer.data();
    return result;
  }

  // Mounts the description in drive 0 of a stand-in driver and releases it, as the mount
  // operation does; the driver keeps what it needs.
  std::shared_ptr<const Medium> MountAndRelease(MountDescriptor* d) {
    const platform::Handle device =
        platform::OpenDevice(served_.DevicePath(), platform::kShareRead);
    std::uint8_t request[kMountRequestSize] = {};
    EncodeDescriptor(*d, request + 16);
    const bool mounted = Mount(device, request, 0);
    ReleaseDescriptor(d);
    platform::CloseHandle(device);
    return mounted ? adapter_.MediumIn(0) : nullptr;
  }

  // Describes a raw image of 2352-byte sectors that must be taken for a CD of `sectors` sectors
  // without an extent table, and mounts it; null when it was not described.
  std::shared_ptr<const Medium> MountRawCd(const std::string& name, std::size_t sectors) {
    ShownMessages shown;
    MountDescriptor d;
    EXPECT_EQ(Describe(name, &d), ReadResult::kDone) << name;
    EXPECT_TRUE(shown.List().empty()) << name;
    EXPECT_EQ(d.sectorSize, 2352) << name;
    EXPECT_EQ(d.mediaKind, kMediaCd) << name;
    EXPECT_EQ(d.extentTable, nullptr) << name;
    EXPECT_EQ(d.sectorCount, sectors) << name;
    return d.imageFile != 0 ? MountAndRelease(&d) : nullptr;
  }

  TempDir dir_;
  std::string iso_;
  std::string isoBytes_;
  VirtualAdapter adapter_{1};
  InProcessAdapter served_{adapter_, 5};
};

TEST_F(PlainImageTest, IsoImageIsACdThatReadsBackByteForByte) {
  ShownMessages shown;
  MountDescriptor d;
  ASSERT_EQ(Describe("data.iso", &d), ReadResult::kDone);
  EXPECT_TRUE(shown.List().empty());
  EXPECT_EQ(d.processId, platform::CurrentProcessId());
  EXPECT_EQ(d.threadId, platform::CurrentThreadId());
  EXPECT_EQ(d.imageKind, kImagePlain);
  EXPECT_EQ(d.reservedOne, 1);
  EXPECT_EQ(d.sessionCount, 1);
  EXPECT_EQ(d.sectorSize, 2048);
  EXPECT_EQ(d.mediaKind, kMediaCd);
  EXPECT_EQ(d.dvdVideoByte, 0);
  EXPECT_EQ(d.dataTracksScrambled, 0);
  EXPECT_EQ(d.sectorCount, isoBytes_.size() / 2048);
  EXPECT_EQ(d.extentTable, nullptr);
  EXPECT_EQ(d.rawToc, nullptr);
  EXPECT_EQ(d.cdText, nullptr);
  EXPECT_EQ(d.formatTable, 0u);
  for (std::uint8_t b : d.formatParams) EXPECT_EQ(b, 0);

  const auto medium = MountAndRelease(&d);
  ASSERT_NE(medium, nullptr);
  EXPECT_EQ(d.imageFile, 0u) << "released";
  ASSERT_EQ(medium->SectorCount(), isoBytes_.size() / 2048);
  std::uint8_t sector[2048];
  for (std::uint32_t lba = 0; lba < medium->SectorCount(); ++lba) {
    ASSERT_TRUE(medium->ReadUserData(lba, sector)) << lba;
    ASSERT_EQ(std::memcmp(sector, isoBytes_.data() + std::size_t{lba} * 2048, 2048), 0) << lba;
  }
  EXPECT_FALSE(medium->ReadUserData(medium->SectorCount(), sector));
}

TEST_F(PlainImageTest, OtherNamesAndATrailingPartialSectorStillMountAsPlainImages) {
  // The extension decides nothing here; the trailing 1000 bytes are not a sector.
  for (const char* name : {"disc.cue2", "disc.c", "DISC.ISO", "noextension", "x.dir/disc"}) {
    dir_.Write(name, isoBytes_ + std::string(1000, '\x55'));
    ShownMessages shown;
    MountDescriptor d;
    std::wstring after;
    ASSERT_EQ(Describe(name, &d, &after), ReadResult::kDone) << name;
    EXPECT_EQ(d.mediaKind, kMediaCd) << name;
    EXPECT_EQ(d.sectorCount, isoBytes_.size() / 2048) << name;
    EXPECT_TRUE(shown.List().empty()) << name;
    if (std::string(name) == "DISC.ISO") {
      EXPECT_EQ(after, dir_.WideFile("DISC.iso"));
    }
    ReleaseDescriptor(&d);
  }
}

TEST_F(PlainImageTest, RawDumpOfTheDataTrackMountsThroughItsUserData) {
  const std::string raw = ToRawMode1(isoBytes_);
  dir_.Write("DUMP.BIN", raw);
  const auto medium = MountRawCd("DUMP.BIN", isoBytes_.size() / 2048);
  ASSERT_NE(medium, nullptr);
  std::uint8_t user[2048];
  std::uint8_t whole[2352];
  for (std::uint32_t lba = 0; lba < medium->SectorCount(); ++lba) {
    ASSERT_TRUE(medium->ReadUserData(lba, user)) << lba;
    ASSERT_EQ(std::memcmp(user, isoBytes_.data() + std::size_t{lba} * 2048, 2048), 0) << lba;
    ASSERT_TRUE(medium->ReadRawSector(lba, whole)) << lba;
    ASSERT_EQ(std::memcmp(whole, raw.data() + std::size_t{lba} * 2352, 2352), 0) << lba;
  }
}

// A CD-ROM XA disc, as a video CD is: ISO 9660 made by genisoimage with XA attributes, stored as
// raw Mode 2 Form 1 sectors without a cue sheet. The driver gives back the user data end to end,
// and the files that a real ISO reader extracts from it are the files that went in.
TEST_F(PlainImageTest, XaDiscInMode2Form1SectorsReadsBackItsFiles) {
  if (!HaveTool("genisoimage")) GTEST_SKIP() << "genisoimage is not installed";
  std::map<std::string, std::string> files = {{"MPEGAV/AVSEQ01.DAT", std::string()},
                                              {"VCD/INFO.VCD", std::string()},
                                              {"README.TXT", "a video CD's data track\n"}};
  std::uint32_t x = 7;
  for (const char* name : {"MPEGAV/AVSEQ01.DAT", "VCD/INFO.VCD"}) {
    std::string& data = files[name];
    data.resize(std::string(name) == "VCD/INFO.VCD" ? 2048 : 150001);
    for (char& c : data) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
  }
  for (const auto& [name, data] : files) dir_.Write("xa.tree/" + name, data);
  const std::string iso = dir_.File("xa.iso");
  ASSERT_EQ(std::system(("genisoimage -quiet -XA -V VIDEOCD -o '" + iso + "' '" +
                         dir_.File("xa.tree") + "'")
                            .c_str()),
            0);
  const std::string isoBytes = ReadWholeText(iso);
  dir_.Write("VIDEOCD.BIN", ToRawMode2Form1(isoBytes));
  const auto medium = MountRawCd("VIDEOCD.BIN", isoBytes.size() / 2048);
  ASSERT_NE(medium, nullptr);
  std::string back(isoBytes.size(), '\0');
  for (std::uint32_t lba = 0; lba < medium->SectorCount(); ++lba)
    ASSERT_TRUE(medium->ReadUserData(lba, reinterpret_cast<std::uint8_t*>(&back[lba * 2048u])))
        << lba;
  ASSERT_EQ(back.size(), isoBytes.size());
  EXPECT_TRUE(back == isoBytes) << "the user data differs from the ISO it was made of";

  dir_.Write("back.iso", back);
  ASSERT_EQ(std::system(("xorriso -osirrox on -indev '" + dir_.File("back.iso") + "' -extract / '" +
                         dir_.File("out") + "' >/dev/null 2>&1")
                            .c_str()),
            0);
  for (const auto& [name, data] : files)
    EXPECT_TRUE(ReadWholeText(dir_.File("out/" + name)) == data) << name;
}

// genisoimage without padding writes a whole ISO 9660 volume of one small file in 25 blocks,
// so the image ends before block 26: a disc all the same.
TEST_F(PlainImageTest, AnIsoOfTwentyFiveBlocksIsACd) {
  if (!HaveTool("genisoimage")) GTEST_SKIP() << "genisoimage is not installed";
  dir_.Write("tiny.tree/HELLO.TXT", "hello\n");
  const std::string iso = dir_.File("tiny.iso");
  ASSERT_EQ(
      std::system(
          ("genisoimage -quiet -no-pad -o '" + iso + "' '" + dir_.File("tiny.tree") + "'").c_str()),
      0);
  const std::string isoBytes = ReadWholeText(iso);
  ASSERT_EQ(isoBytes.size(), 25u * 2048);
  dir_.Write("TINY.BIN", ToRawMode1(isoBytes));
  for (const char* name : {"tiny.iso", "TINY.BIN"}) {
    ShownMessages shown;
    MountDescriptor d;
    ASSERT_EQ(Describe(name, &d), ReadResult::kDone) << name;
    EXPECT_TRUE(shown.List().empty()) << name;
    EXPECT_EQ(d.mediaKind, kMediaCd) << name;
    EXPECT_EQ(d.sectorCount, 25u) << name;
    const auto medium = MountAndRelease(&d);
    ASSERT_NE(medium, nullptr) << name;
    std::uint8_t sector[2048];
    for (std::uint32_t lba = 0; lba < 25; ++lba) {
      ASSERT_TRUE(medium->ReadUserData(lba, sector)) << name << " " << lba;
      ASSERT_EQ(std::memcmp(sector, isoBytes.data() + std::size_t{lba} * 2048, 2048), 0) << lba;
    }
  }

  // The same volume cut to 20 blocks is a piece of a disc, not one: its descriptor claims 25.
  dir_.Write("cut.iso", isoBytes.substr(0, 20 * 2048));
  ShownMessages shown;
  MountDescriptor d;
  EXPECT_EQ(Describe("cut.iso", &d), ReadResult::kFailed);
  ASSERT_EQ(shown.List().size(), 1u);
  EXPECT_EQ(shown.List()[0].text, L"Unsupported file format");
}

TEST_F(PlainImageTest, DvdVideoBridgeImageIsADvdWithItsVideoByte) {
  if (!HaveTool("genisoimage")) GTEST_SKIP() << "genisoimage is not installed";
  const std::string dvd = MakeDvdVideoIso(dir_, "movie.iso", 0x5A);
  ASSERT_FALSE(dvd.empty()) << "genisoimage failed";
  ShownMessages shown;
  MountDescriptor d;
  ASSERT_EQ(Describe("movie.iso", &d), ReadResult::kDone);
  EXPECT_EQ(d.mediaKind, kMediaDvd);
  EXPECT_EQ(d.dvdVideoByte, 0x5A);
  EXPECT_EQ(d.sectorSize, 2048);
  EXPECT_EQ(d.sectorCount, std::filesystem::file_size(dvd) / 2048);
  ReleaseDescriptor(&d);
}

}  // namespace
