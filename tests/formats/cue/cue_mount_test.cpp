// Cue images described by the reader, mounted in the stand-in driver and read back.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <tuple>

#include "driver_channel/control.h"
#include "formats/cue/cue_fixtures.h"
#include "mounting/cd_geometry.h"
#include "mounting/tables.h"
#include "platform/device.h"
#include "platform/files.h"
#include "support/files.h"
#include "vdrive/in_process.h"
#include "vdrive/virtual_adapter.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

class CueMountTest : public ::testing::Test {
 protected:
  void SetUp() override {
    handle_ = platform::OpenDevice(served_.DevicePath(), platform::kShareRead);
    ASSERT_TRUE(platform::IsValidHandle(handle_));
  }
  void TearDown() override { platform::CloseHandle(handle_); }

  // Describes the sheet, mounts it in drive 0 and releases the description, as the mount
  // operation does; the medium is the driver's own copy.
  std::shared_ptr<const Medium> AssembleAndMount(const std::string& sheet) {
    Assembled a;
    Assemble(sheet, &a);
    EXPECT_EQ(a.result, ReadResult::kDone) << platform::ToUtf8(a.errorText);
    if (a.result != ReadResult::kDone) return nullptr;
    std::uint8_t request[128] = {};
    EncodeDescriptor(a.descriptor, request + 16);
    EXPECT_TRUE(Mount(handle_, request, 0));
    return adapter_.MediumIn(0);
  }

  void RequireTools(std::initializer_list<const char*> tools) {
    for (const char* tool : tools)
      if (!HaveTool(tool)) GTEST_SKIP() << tool << " is not installed";
  }

  VirtualAdapter adapter_{1};
  InProcessAdapter served_{adapter_, 5};
  platform::Handle handle_ = 0;
  TempDir dir_;
};

// A mixed-mode disc: an ISO made by genisoimage as a Mode 1 track of raw sectors, then two
// audio tracks from sox, written by our own BIN/CUE writer.
class MixedModeTest : public CueMountTest {
 protected:
  void SetUp() override {
    CueMountTest::SetUp();
    RequireTools({"genisoimage", "sox"});
    if (IsSkipped()) return;
    const std::string writer = std::string(CORVANTH_BIN_DIR) + "/corvanth-cue-writer";
    ASSERT_TRUE(std::filesystem::exists(writer)) << "build the corvanth-cue-writer target";
    dir_.Write("tree/readme.txt", "A small tree for a data track.\n");
    std::string payload(150000, '\0');
    for (std::size_t i = 0; i < payload.size(); ++i)
      payload[i] = static_cast<char>(i * 7 + i / 2048);
    dir_.Write("tree/payload.bin", payload);
    const std::string d = dir_.Path();
    ASSERT_EQ(RunCommand("genisoimage -quiet -R -V MIXED -o '" + d + "/data.iso' '" + d + "/tree'"),
              0);
    MakeWave(dir_, "one.wav", 2, 44100, 16, 1.3);
    MakeWave(dir_, "two.wav", 2, 44100, 16, 0.7);
    ASSERT_EQ(RunCommand("'" + writer + "' '" + d + "/mixed' '" + d + "/data.iso' '" + d +
                         "/one.wav' '" + d + "/two.wav'"),
              0);
    iso_ = ReadWholeFile(dir_.File("data.iso"));
    bin_ = ReadWholeFile(dir_.File("mixed.bin"));
    ASSERT_EQ(iso_.size() % 2048, 0u);
    dataSectors_ = static_cast<std::uint32_t>(iso_.size() / 2048);
  }

  Bytes iso_, bin_;
  std::uint32_t dataSectors_ = 0;
};

TEST_F(MixedModeTest, ReadsBackUserDataRawSectorsAndToc) {
  auto medium = AssembleAndMount(dir_.File("mixed.cue"));
  ASSERT_NE(medium, nullptr);
  const std::uint32_t total = static_cast<std::uint32_t>(bin_.size() / 2352);
  const std::uint32_t one = (44100 * 13 / 10 * 4 + 2351) / 2352;  // sectors of one.wav
  ASSERT_EQ(medium->SectorCount(), total);
  const auto& extents = medium->Extents();
  ASSERT_EQ(extents.size(), 3u);
  EXPECT_EQ(extents[0], (Extent{kMode1, 0x0B, 0, dataSectors_, 2352, 0}));
  EXPECT_EQ(extents[1], (Extent{kModeAudio, 0, dataSectors_, dataSectors_ + one, 2352,
                                std::uint64_t{dataSectors_} * 2352}));
  EXPECT_EQ(extents[2].firstSector, dataSectors_ + one);
  EXPECT_EQ(extents[2].endSector, total);

  std::uint8_t user[2048], raw[2352];
  for (std::uint32_t lba = 0; lba < dataSectors_; ++lba) {
    ASSERT_TRUE(medium->ReadUserData(lba, user)) << lba;
    ASSERT_EQ(std::memcmp(user, &iso_[std::size_t{lba} * 2048], 2048), 0) << lba;
  }
  EXPECT_FALSE(medium->ReadUserData(dataSectors_, user)) << "audio has no user data";
  for (std::uint32_t lba : {0u, dataSectors_ - 1, dataSectors_, dataSectors_ + one, total - 1}) {
    ASSERT_TRUE(medium->ReadRawSector(lba, raw)) << lba;
    EXPECT_EQ(std::memcmp(raw, &bin_[std::size_t{lba} * 2352], 2352), 0) << lba;
  }
  EXPECT_FALSE(medium->ReadRawSector(total, raw));

  const auto toc = ReadRawToc(medium->RawToc().data(), medium->RawToc().size());
  ASSERT_EQ(toc.size(), 6u);
  EXPECT_EQ(toc[1].pmin, 3) << "last track";
  const Msf leadOut = LbaToMsf(static_cast<std::int32_t>(total));
  EXPECT_EQ((Msf{toc[2].pmin, toc[2].psec, toc[2].pframe}), leadOut);
  const Msf second = LbaToMsf(static_cast<std::int32_t>(dataSectors_));
  EXPECT_EQ((Msf{toc[4].pmin, toc[4].psec, toc[4].pframe}), second);
  EXPECT_EQ(toc[3].adrControl, 0x14) << "the data track";
  EXPECT_EQ(toc[4].adrControl, 0x10) << "the audio tracks";
  EXPECT_EQ(toc[5].adrControl, 0x10);
  EXPECT_TRUE(medium->CdText().empty());
}

TEST_F(MixedModeTest, BchunkSplitsTheImageAtTheSameSectors) {
  RequireTools({"bchunk"});
  if (IsSkipped()) return;
  auto medium = AssembleAndMount(dir_.File("mixed.cue"));
  ASSERT_NE(medium, nullptr);
  const std::string d = dir_.Path();
  const std::string log = d + "/bchunk.log";
  ASSERT_EQ(
      RunCommand("cd '" + d + "' && bchunk -w mixed.bin mixed.cue split > '" + log + "' 2>&1"), 0);

  // bchunk's own reading of the sheet: "Track  2: AUDIO         01 00:04:23".
  std::ifstream in(log);
  const std::regex line(R"(Track\s+(\d+):\s+\S+\s+01\s+(\d+):(\d+):(\d+))");
  std::vector<std::uint32_t> starts;
  for (std::string text; std::getline(in, text);) {
    std::smatch m;
    if (std::regex_search(text, m, line))
      starts.push_back(static_cast<unsigned>((std::stoul(m[2]) * 60 + std::stoul(m[3])) * 75 +
                                             std::stoul(m[4])));
  }
  const auto& extents = medium->Extents();
  ASSERT_EQ(starts.size(), extents.size());
  const char* outputs[] = {"split01.iso", "split02.wav", "split03.wav"};
  for (std::size_t k = 0; k < extents.size(); ++k) {
    SCOPED_TRACE(outputs[k]);
    EXPECT_EQ(starts[k], extents[k].firstSector);
    // bchunk writes a data track as 2048-byte user data and an audio track as a WAVE file.
    const std::uint64_t size = std::filesystem::file_size(dir_.File(outputs[k]));
    const std::uint64_t sectors = k == 0 ? size / 2048 : (size - 44) / 2352;
    EXPECT_EQ(sectors, extents[k].endSector - extents[k].firstSector);
  }
  EXPECT_EQ(ReadWholeFile(dir_.File("split01.iso")), iso_) << "the data track is the ISO again";
  const Bytes two = ReadWholeFile(dir_.File("split02.wav"));
  std::uint8_t raw[2352];
  ASSERT_TRUE(medium->ReadRawSector(extents[1].firstSector + 3, raw));
  EXPECT_EQ(std::memcmp(raw, &two[44 + 3 * 2352], 2352), 0);
}

// What cd-info reads from a sheet: its track list (number, start, data or audio), the
// lead-out and the CD-TEXT titles.
struct CdInfo {
  std::vector<std::tuple<int, std::uint32_t, bool>> tracks;
  std::uint32_t leadOut = 0;
  std::vector<std::string> titles;
};

bool ReadCdInfo(const std::string& sheet, CdInfo* info) {
  const std::string out = sheet + ".cd-info";
  if (RunCommand("cd-info --no-device-info --no-cddb --no-header --cue-file '" + sheet + "' > '" +
                 out + "' 2>&1") != 0)
    return false;
  std::ifstream in(out);
  const std::regex track(R"(^\s*(\d+): \d\d:\d\d:\d\d\s+(\d+) (data|audio|leadout))");
  const std::regex title(R"(^\s*TITLE: (.*)$)");
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_search(line, m, track)) {
      if (m[3] == "leadout")
        info->leadOut = static_cast<std::uint32_t>(std::stoul(m[2]));
      else
        info->tracks.emplace_back(std::stoi(m[1]), std::stoul(m[2]), m[3] == "data");
    } else if (std::regex_search(line, m, title)) {
      info->titles.push_back(m[1]);
    }
  }
  return true;
}

// The same from the drive: its TOC's track points and lead-out, its CD-TEXT titles.
CdInfo FromMedium(const Medium& medium) {
  CdInfo info;
  for (const TocEntry& e : ReadRawToc(medium.RawToc().data(), medium.RawToc().size())) {
    const std::uint32_t at = (e.pmin * 60u + e.psec) * 75u + e.pframe - 150;
    if (e.point == 0xA2) info.leadOut = at;
    if (e.point >= 1 && e.point <= 99) info.tracks.emplace_back(e.point, at, e.adrControl & 4);
  }
  const auto& text = medium.CdText();
  std::string titles;
  for (std::size_t at = 4; at + 18 <= text.size(); at += 18)
    if (text[at] == 0x80) titles.append(reinterpret_cast<const char*>(&text[at + 4]), 12);
  for (std::size_t at = 0; at < titles.size();) {
    const std::size_t end = titles.find('\0', at);
    if (end == std::string::npos) break;
    if (end > at) info.titles.push_back(titles.substr(at, end - at));
    at = end + 1;
  }
  return info;
}

TEST_F(MixedModeTest, CdInfoReadsTheSameDisc) {
  RequireTools({"cd-info"});
  if (IsSkipped()) return;
  auto medium = AssembleAndMount(dir_.File("mixed.cue"));
  ASSERT_NE(medium, nullptr);
  CdInfo peer;
  ASSERT_TRUE(ReadCdInfo(dir_.File("mixed.cue"), &peer));
  const CdInfo ours = FromMedium(*medium);
  ASSERT_EQ(peer.tracks.size(), 3u);
  EXPECT_EQ(ours.tracks, peer.tracks);
  EXPECT_EQ(ours.leadOut, peer.leadOut);
}

// An audio CD ripped to one BIN: tracks numbered from 3, pregaps stored in the file (the
// first track's too), titles.
class AudioBinTest : public CueMountTest {
 protected:
  void SetUp() override {
    CueMountTest::SetUp();
    for (std::uint32_t i = 0; i < kSectors * 2352; ++i)
      bin_.push_back(static_cast<std::uint8_t>(i * 7 + i / 2352));
    dir_.Write("cdda.bin", std::string(bin_.begin(), bin_.end()));
    sheet_ = dir_.Write("cdda.cue",
                        "TITLE \"Album\"\nPERFORMER \"Band\"\nFILE \"cdda.bin\" BINARY\n"
                        "  TRACK 03 AUDIO\n    TITLE \"Three\"\n    INDEX 00 00:00:00\n"
                        "    INDEX 01 00:02:00\n"
                        "  TRACK 04 AUDIO\n    TITLE \"Four\"\n    INDEX 00 00:04:00\n"
                        "    INDEX 01 00:04:30\n"
                        "  TRACK 05 AUDIO\n    TITLE \"Five\"\n    INDEX 01 00:06:00\n");
  }
  static constexpr std::uint32_t kSectors = 600;
  Bytes bin_;
  std::string sheet_;
};

TEST_F(AudioBinTest, EveryTrackIsAudioAndReadsBackFromSectorZero) {
  auto medium = AssembleAndMount(sheet_);
  ASSERT_NE(medium, nullptr);
  ASSERT_EQ(medium->SectorCount(), kSectors);
  // INDEX 00 at 00:00:00 and INDEX 01 at 00:02:00: the disc's sector 0 is the file's.
  std::uint8_t raw[2352], user[2048];
  for (std::uint32_t lba : {0u, 1u, 149u, 150u, 300u, 329u, 330u, 450u, kSectors - 1}) {
    ASSERT_TRUE(medium->ReadRawSector(lba, raw)) << lba;
    EXPECT_EQ(std::memcmp(raw, &bin_[std::size_t{lba} * 2352], 2352), 0) << lba;
    EXPECT_FALSE(medium->ReadUserData(lba, user)) << "audio has no user data";
  }
  for (const Extent& e : medium->Extents()) EXPECT_EQ(e.mode, kModeAudio);
  const CdInfo ours = FromMedium(*medium);
  EXPECT_EQ(ours.tracks, (std::vector<std::tuple<int, std::uint32_t, bool>>{
                             {3, 150, false}, {4, 330, false}, {5, 450, false}}));
  EXPECT_EQ(ours.leadOut, kSectors);
  EXPECT_EQ(ours.titles, (std::vector<std::string>{"Album", "Three", "Four", "Five"}));

  if (!HaveTool("cd-info")) GTEST_SKIP() << "cd-info is not installed";
  CdInfo peer;
  ASSERT_TRUE(ReadCdInfo(sheet_, &peer));
  EXPECT_EQ(ours.tracks, peer.tracks);
  EXPECT_EQ(ours.leadOut, peer.leadOut);

  // cd-info shows CD-TEXT only for a disc without a hidden first pregap: the same file under
  // a sheet whose first track starts at 0.
  dir_.Write("titles.bin", std::string(bin_.begin(), bin_.end()));
  const std::string titles =
      dir_.Write("titles.cue",
                 "TITLE \"Album\"\nPERFORMER \"Band\"\nFILE \"titles.bin\" BINARY\n"
                 "TRACK 01 AUDIO\nTITLE \"One\"\nINDEX 01 00:00:00\n"
                 "TRACK 02 AUDIO\nTITLE \"Two\"\nPERFORMER \"Guest\"\nINDEX 01 00:04:00\n");
  auto again = AssembleAndMount(titles);
  ASSERT_NE(again, nullptr);
  CdInfo titled;
  ASSERT_TRUE(ReadCdInfo(titles, &titled));
  const CdInfo mine = FromMedium(*again);
  EXPECT_EQ(mine.tracks, titled.tracks);
  EXPECT_EQ(mine.leadOut, titled.leadOut);
  EXPECT_EQ(mine.titles, (std::vector<std::string>{"Album", "One", "Two"}));
  EXPECT_EQ(mine.titles, titled.titles);
}

TEST_F(CueMountTest, PcmWaveSamplesReadBackBehindTheHeader) {
  RequireTools({"sox"});
  if (IsSkipped()) return;
  const std::string wave = MakeWave(dir_, "album.wav", 2, 44100, 16, 2.0);
  const Bytes file = ReadWholeFile(wave);
  const std::string sheet = dir_.Write("album.cue",
                                       "PERFORMER \"Band\"\nFILE \"album.wav\" WAVE\n"
                                       "TRACK 01 AUDIO\nTITLE \"First\"\nINDEX 01 00:00:00\n"
                                       "TRACK 02 AUDIO\nTITLE \"Second\"\nINDEX 01 00:01:00\n");
  auto medium = AssembleAndMount(sheet);
  ASSERT_NE(medium, nullptr);
  const std::uint32_t sectors = static_cast<std::uint32_t>((file.size() - 44) / 2352);
  EXPECT_EQ(medium->Descriptor().imageKind, kImageWave);
  ASSERT_EQ(medium->SectorCount(), sectors);
  std::uint8_t raw[2352];
  for (std::uint32_t lba = 0; lba < sectors; ++lba) {
    ASSERT_TRUE(medium->ReadRawSector(lba, raw)) << lba;
    ASSERT_EQ(std::memcmp(raw, &file[44 + std::size_t{lba} * 2352], 2352), 0) << lba;
  }
  EXPECT_FALSE(medium->ReadRawSector(sectors, raw));
  std::uint8_t user[2048];
  EXPECT_FALSE(medium->ReadUserData(0, user));

  const auto toc = ReadRawToc(medium->RawToc().data(), medium->RawToc().size());
  ASSERT_EQ(toc.size(), 5u);
  for (const auto& e : toc) EXPECT_EQ(e.adrControl, 0x10);
  EXPECT_EQ((Msf{toc[4].pmin, toc[4].psec, toc[4].pframe}), (Msf{0, 3, 0}));
  const auto& text = medium->CdText();
  ASSERT_GE(text.size(), 4u + 18 * 7);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&text[8]), 12),
            std::string("\0First\0Secon", 12));
}

TEST_F(CueMountTest, PlainDataSheetReadsLikeItsIso) {
  RequireTools({"genisoimage"});
  if (IsSkipped()) return;
  dir_.Write("tree/file.txt", std::string(5000, 'q'));
  const std::string d = dir_.Path();
  ASSERT_EQ(RunCommand("genisoimage -quiet -o '" + d + "/plain.iso' '" + d + "/tree'"), 0);
  const Bytes iso = ReadWholeFile(dir_.File("plain.iso"));
  const std::string sheet = dir_.Write(
      "plain.cue", "FILE \"plain.iso\" BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:00:00\n");
  auto medium = AssembleAndMount(sheet);
  ASSERT_NE(medium, nullptr);
  ASSERT_EQ(medium->SectorCount(), iso.size() / 2048);
  std::uint8_t user[2048];
  for (std::uint32_t lba : {0u, 16u, medium->SectorCount() - 1}) {
    ASSERT_TRUE(medium->ReadUserData(lba, user)) << lba;
    EXPECT_EQ(std::memcmp(user, &iso[std::size_t{lba} * 2048], 2048), 0) << lba;
  }
  ASSERT_TRUE(medium->ReadUserData(16, user));
  EXPECT_EQ(std::memcmp(user + 1, "CD001", 5), 0) << "the primary volume descriptor";
}

TEST_F(CueMountTest, InspectDescribesACueSheet) {
  const std::string inspect = std::string(CORVANTH_BIN_DIR) + "/corvanth-inspect";
  ASSERT_TRUE(std::filesystem::exists(inspect)) << "build the corvanth-inspect target";
  WriteSized(dir_, "disc.bin", 2352 * 20, RawSector(1));
  const std::string sheet =
      dir_.Write("DISC.CUE",
                 "FILE disc.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n"
                 "TRACK 02 AUDIO\nINDEX 01 00:00:10\n");
  const std::string json = dir_.File("describe.json");
  ASSERT_EQ(RunCommand("'" + inspect + "' describe '" + sheet + "' > '" + json + "'"), 0);
  std::ifstream in(json);
  const std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(out.find("\"result\": 1"), std::string::npos) << out;
  EXPECT_NE(out.find("\"sectorCount\": 20"), std::string::npos) << out;
  EXPECT_NE(out.find("\"endSector\": 10"), std::string::npos) << out;
}

}  // namespace
