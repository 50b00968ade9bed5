// The drive view's whole-disc cue sheet and toc.txt over a disc described by hand, and CD-TEXT
// read back from the packs the cue assembly writes.
#include "vdrive/disc_sheet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "formats/cue/cd_text.h"
#include "mounting/cd_geometry.h"
#include "mounting/descriptor.h"
#include "mounting/tables.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "support/temp_dir.h"
#include "vdrive/cd_text_strings.h"
#include "vdrive/raw_sector.h"

namespace {

std::vector<std::uint8_t> CdTextOf(const CueSheet& sheet) {
  std::size_t size = 0;
  std::uint8_t* block = BuildCdText(sheet, &size);
  std::vector<std::uint8_t> out(block, block + size);
  platform::HeapFree(block);
  return out;
}

TEST(CdTextStringsTest, ReadsBackWhatTheCueAssemblyWrites) {
  CueSheet sheet;
  sheet.fileType = kCueWave;
  sheet.title = "An album whose title fills more than two packs";
  sheet.performer = "Band";
  sheet.catalog = "0123456789012";
  sheet.tracks.resize(3);
  sheet.tracks[0].title = "One";
  sheet.tracks[0].isrc = "USABC1234567";
  sheet.tracks[1].performer = "Guest";  // no title
  sheet.tracks[2].title = "Three, with a title that runs across packs";
  sheet.tracks[2].composer = "Writer";
  const CdTextStrings texts(CdTextOf(sheet));

  struct Case {
    std::uint8_t type;
    std::uint32_t track;
    std::string text;
  };
  for (const Case& c :
       {Case{kTextTitle, 0, sheet.title}, Case{kTextTitle, 1, "One"}, Case{kTextTitle, 2, ""},
        Case{kTextTitle, 3, sheet.tracks[2].title}, Case{kTextPerformer, 0, "Band"},
        Case{kTextPerformer, 1, "Band"}, Case{kTextPerformer, 2, "Guest"},
        Case{kTextComposer, 3, "Writer"}, Case{kTextUpcIsrc, 0, "0123456789012"},
        Case{kTextUpcIsrc, 1, "USABC1234567"}, Case{kTextSongwriter, 1, ""},
        Case{kTextTitle, 4, ""}}) {
    SCOPED_TRACE(std::to_string(c.type) + " track " + std::to_string(c.track));
    EXPECT_EQ(texts.Get(c.type, c.track), c.text);
  }
}

// One pack with its header; the CRC is not looked at.
std::vector<std::uint8_t> Pack(std::uint8_t type, std::uint8_t track, std::uint8_t block,
                               const std::string& text12) {
  std::vector<std::uint8_t> pack(18, 0);
  pack[0] = type;
  pack[1] = track;
  pack[3] = block;
  std::copy(text12.begin(), text12.end(), pack.begin() + 4);
  return pack;
}

TEST(CdTextStringsTest, ATabRepeatsTheTrackBeforeAndOtherBlocksAreIgnored) {
  std::vector<std::uint8_t> block = {0, 0, 0, 0};
  const auto add = [&](const std::vector<std::uint8_t>& pack) {
    block.insert(block.end(), pack.begin(), pack.end());
  };
  add(Pack(kTextTitle, 1, 0x00, std::string("Song\0\t\0Last", 11)));
  add(Pack(kTextTitle, 1, 0x10, std::string("Lied\0", 5)));            // block 1: another language
  add(Pack(kTextPerformer, 1, 0x80, std::string("\x82\xA0\0\0", 4)));  // double-byte
  add(Pack(0x87, 0, 0x00, std::string("Genre", 5)));                   // not read
  block.resize(block.size() + 7, 'x');                                 // a cut-off pack
  const CdTextStrings texts(block);
  EXPECT_EQ(texts.Get(kTextTitle, 1), "Song");
  EXPECT_EQ(texts.Get(kTextTitle, 2), "Song");
  EXPECT_EQ(texts.Get(kTextTitle, 3), "Last");
  EXPECT_EQ(texts.Get(kTextPerformer, 1), "");
  EXPECT_FALSE(texts.Empty());
  EXPECT_TRUE(CdTextStrings({}).Empty());
  EXPECT_TRUE(CdTextStrings({0, 2, 0}).Empty());
}

// --- A disc described by hand ------------------------------------------------------------------

TocEntry Point(std::uint8_t session, std::uint8_t adrControl, std::uint8_t point,
               std::uint32_t frames) {
  TocEntry e;
  e.session = session;
  e.adrControl = adrControl;
  e.point = point;
  e.pmin = static_cast<std::uint8_t>(frames / kFramesPerMinute);
  e.psec = static_cast<std::uint8_t>(frames / kFramesPerSecond % 60);
  e.pframe = static_cast<std::uint8_t>(frames % kFramesPerSecond);
  return e;
}
TocEntry Track(std::uint8_t session, std::uint8_t control, std::uint8_t number, std::uint32_t lba) {
  return Point(session, static_cast<std::uint8_t>(0x10 | control), number, lba + 150);
}

class DiscSheetTest : public ::testing::Test {
 protected:
  // A file of raw 2352-byte sectors mounted with the table and CD-TEXT given.
  std::unique_ptr<Medium> Mount(const std::vector<std::uint8_t>& image, std::uint8_t mediaKind,
                                const std::vector<TocEntry>& toc, std::uint8_t lastSession,
                                const std::vector<std::uint8_t>& cdText = {}) {
    const std::string path = dir_.Write("disc.bin", std::string(image.begin(), image.end()));
    MountDescriptor d;
    d.imageFile = platform::OpenFileForRead(platform::FromUtf8(path));
    d.sectorSize = 2352;
    d.mediaKind = mediaKind;
    d.imageKind = kImagePlain;
    d.sessionCount = lastSession;
    d.sectorCount = static_cast<std::uint32_t>(image.size() / 2352);
    if (!toc.empty()) d.rawToc = WriteRawToc(lastSession, toc);
    if (!cdText.empty()) {
      d.cdText = static_cast<std::uint8_t*>(platform::HeapAllocZero(cdText.size()));
      std::copy(cdText.begin(), cdText.end(), d.cdText);
    }
    std::uint8_t raw[112];
    EncodeDescriptor(d, raw);
    SameProcessCaller caller;
    std::string why;
    auto medium = Medium::CopyFrom(raw, caller, &why);
    ReleaseDescriptor(&d);
    EXPECT_TRUE(medium) << why;
    return medium;
  }

  TempDir dir_;
};

// Sectors [0, 20) Mode 1 data, [20, 40) audio, [40, 70) the gap between the sessions (never
// written: zeros), [70, 100) Mode 2 data.
std::vector<std::uint8_t> TwoSessionImage() {
  std::vector<std::uint8_t> image(100 * 2352, 0);
  std::vector<std::uint8_t> user(2048, 0x5A);
  for (std::uint32_t lba = 0; lba < 20; ++lba)
    BuildMode1Sector(lba, user.data(), &image[lba * 2352]);
  for (std::uint32_t lba = 20; lba < 40; ++lba)
    std::fill_n(&image[lba * 2352], 2352, static_cast<std::uint8_t>(lba));
  std::vector<std::uint8_t> body(2336, 0);
  for (std::uint32_t lba = 70; lba < 100; ++lba)
    BuildMode2Sector(lba, body.data(), &image[lba * 2352]);
  return image;
}

TEST_F(DiscSheetTest, TheCueSheetListsEveryTrackWithItsModeFlagsPauseAndTexts) {
  CueSheet sheet;
  sheet.fileType = kCueWave;
  sheet.title = "Two \"sessions\"\r";
  sheet.tracks.resize(3);
  sheet.tracks[1].title = "Audio";
  sheet.tracks[1].performer = "Band";
  sheet.tracks[1].isrc = "USABC1234567";
  // Out of order, with a track listed twice, a track past the last sector, and a mode-5 entry
  // that is no track.
  const std::vector<TocEntry> toc = {Point(1, 0x14, 0xA0, 1 * kFramesPerMinute),
                                     Point(1, 0x10, 0xA1, 2 * kFramesPerMinute),
                                     Point(1, 0x10, 0xA2, 40 + 150),
                                     Track(1, 0x3, 2, 20),
                                     Track(1, 0x4, 1, 0),
                                     Point(1, 0x50, 0x05, 70 + 150),
                                     Track(2, 0x4, 3, 70),
                                     Track(2, 0x4, 3, 75),
                                     Track(2, 0x4, 4, 100),
                                     Point(2, 0x14, 0xA2, 100 + 150)};
  const auto medium = Mount(TwoSessionImage(), kMediaCd, toc, 2, CdTextOf(sheet));
  ASSERT_TRUE(medium);
  ASSERT_TRUE(ShowsWholeDisc(*medium));
  EXPECT_EQ(DiscCueSheet(*medium, "disc.bin"),
            "TITLE \"Two 'sessions' \"\n"
            "FILE \"disc.bin\" BINARY\n"
            "  TRACK 01 MODE1/2352\n"
            "    INDEX 01 00:00:00\n"
            "  TRACK 02 AUDIO\n"
            "    FLAGS DCP PRE\n"
            "    ISRC USABC1234567\n"
            "    TITLE \"Audio\"\n"
            "    PERFORMER \"Band\"\n"
            "    INDEX 01 00:00:20\n"
            "  TRACK 03 MODE2/2352\n"
            "    INDEX 00 00:00:40\n"
            "    INDEX 01 00:00:70\n");

  const std::string text = DiscTocText(*medium);
  for (const char* line :
       {"CD: 3 track(s), 100 sectors, lead-out at sector 100 (00:03:25)\n",
        "Session 1\n  Track 01  MODE1/2352  control 4  starts at sector 0 (00:02:00)\n",
        "  Track 02  AUDIO       control 3  starts at sector 20 (00:02:20)\n"
        "  Lead-out  at sector 40 (00:02:40)\nSession 2\n",
        "  Track 03  MODE2/2352  control 4  pause from sector 40 (00:02:40), starts at sector 70 "
        "(00:02:70)\n  Lead-out  at sector 100 (00:03:25)\n",
        "        2  14           00   A2     00:00:00       00    00:03:25\n",
        "CD-TEXT\n  Disc      TITLE       Two \"sessions\" \n",
        "  Track 02  TITLE       Audio\n  Track 02  PERFORMER   Band\n"
        "  Track 02  ISRC        USABC1234567\n"})
    EXPECT_NE(text.find(line), std::string::npos) << "missing: " << line << "\nin:\n" << text;
}

TEST_F(DiscSheetTest, ModesComeFromTheSectorsWhereTheTableSaysOnlyData) {
  // A cue sheet's data file holds audio under a table that calls every track data.
  std::vector<std::uint8_t> image = TwoSessionImage();
  image.resize(40 * 2352);
  const std::vector<TocEntry> dataToc = {
      Point(1, 0x14, 0xA0, kFramesPerMinute), Point(1, 0x14, 0xA1, 2 * kFramesPerMinute),
      Point(1, 0x14, 0xA2, 40 + 150), Track(1, 0x4, 1, 0), Track(1, 0x4, 2, 20)};
  struct Case {
    const char* name;
    std::vector<TocEntry> toc;
    std::uint8_t mediaKind;
    std::vector<SheetMode> modes;
  };
  for (const Case& c : {Case{"data table", dataToc, kMediaCd, {SheetMode::Mode1, SheetMode::Audio}},
                        Case{"no table", {}, kMediaCd, {SheetMode::Mode1}}}) {
    SCOPED_TRACE(c.name);
    const auto medium = Mount(image, c.mediaKind, c.toc, 1);
    ASSERT_TRUE(medium);
    std::vector<SheetMode> modes;
    for (const SheetTrack& t : SheetTracks(*medium)) modes.push_back(t.mode);
    EXPECT_EQ(modes, c.modes);
  }
  // Audio first and no table: one audio track.
  std::vector<std::uint8_t> audio(image.begin() + 20 * 2352, image.end());
  const auto cdda = Mount(audio, kMediaCd, {}, 1);
  ASSERT_TRUE(cdda);
  EXPECT_EQ(DiscCueSheet(*cdda, "x.bin"),
            "FILE \"x.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
  EXPECT_NE(DiscTocText(*cdda).find("No table of contents is stored"), std::string::npos);
  // Only a CD with sectors is shown whole.
  EXPECT_FALSE(ShowsWholeDisc(*Mount(image, kMediaDvd, {}, 1)));
  EXPECT_FALSE(ShowsWholeDisc(*Mount({}, kMediaCd, {}, 1)));
}

}  // namespace
