#include "formats/cue/cue_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "dispatch/dispatch.h"
#include "driver_channel/control.h"
#include "formats/cue/cd_text.h"
#include "formats/cue/cue_fixtures.h"
#include "mounting/cd_geometry.h"
#include "mounting/tables.h"
#include "platform/bytes.h"
#include "platform/dialogs.h"
#include "platform/errors.h"
#include "platform/memory.h"
#include "platform/system_error.h"
#include "platform/text.h"
#include "vdrive/virtual_adapter.h"

namespace {

std::vector<Extent> ExtentsOf(const MountDescriptor& d) {
  std::vector<Extent> out;
  if (!d.extentTable) return out;
  for (std::uint16_t i = 0; i < ExtentCount(d.extentTable); ++i)
    out.push_back(GetExtent(d.extentTable, i));
  return out;
}

std::vector<TocEntry> TocOf(const MountDescriptor& d) {
  if (!d.rawToc) return {};
  return ReadRawToc(d.rawToc, RawTocSize(d.rawToc));
}

TocEntry Point(std::uint8_t adrControl, std::uint8_t point, Msf at) {
  TocEntry e;
  e.adrControl = adrControl;
  e.point = point;
  e.pmin = at.minutes;
  e.psec = at.seconds;
  e.pframe = at.frames;
  return e;
}

std::wstring W(const std::string& s) { return platform::FromUtf8(s); }

class CueImageTest : public ::testing::Test {
 protected:
  std::string Sheet(const std::string& text, const std::string& name = "disc.cue") {
    return dir_.Write(name, text);
  }
  TempDir dir_;
};

TEST_F(CueImageTest, ThreeTracksStartAtTheirIndexOne) {
  const std::uint32_t sectors = 30000;
  WriteSized(dir_, "disc.bin", std::uint64_t{sectors} * 2352 + 1000, RawSector(1));
  const std::string sheet = Sheet(
      "FILE \"disc.bin\" BINARY\n"
      "TRACK 01 MODE1/2352\nINDEX 01 00:00:00\n"
      "TRACK 02 MODE1/2352\nINDEX 00 02:58:00\nINDEX 01 03:00:00\n"
      "TRACK 03 AUDIO\nINDEX 01 05:30:00\n");
  WriteAt(dir_.File("disc.bin"), 13350ull * 2352, RawSector(2, 0x20));
  Assembled a;
  Assemble(sheet, &a);
  ASSERT_EQ(a.result, ReadResult::kDone) << platform::ToUtf8(a.errorText);
  const MountDescriptor& d = a.descriptor;
  EXPECT_TRUE(platform::IsValidHandle(d.imageFile));
  EXPECT_EQ(d.imageKind, kImagePlain);
  EXPECT_EQ(d.sectorSize, 2352);
  EXPECT_EQ(d.sectorCount, sectors);
  EXPECT_EQ(d.mediaKind, kMediaCd);
  EXPECT_EQ(d.cdText, nullptr) << "a sheet without texts";
  // Track 2's pregap (INDEX 00 at 02:58:00) is stored with track 2; track 3 is audio.
  EXPECT_EQ(ExtentsOf(d), (std::vector<Extent>{
                              {kMode1, 0x0B, 0, 13350, 2352, 0},
                              {kMode2Form2, 0x0B, 13350, 24750, 2352, 13350ull * 2352},
                              {kModeAudio, 0, 24750, sectors, 2352, 24750ull * 2352},
                          }));
  EXPECT_EQ(TocOf(d), (std::vector<TocEntry>{
                          Point(0x14, 0xA0, {1, 0x00, 0}),
                          Point(0x10, 0xA1, {3, 0, 0}),
                          Point(0x10, 0xA2, LbaToMsf(sectors)),
                          Point(0x14, 1, {0, 2, 0}),
                          Point(0x14, 2, {3, 2, 0}),
                          Point(0x10, 3, {5, 32, 0}),
                      }));
  EXPECT_EQ(RawTocSize(d.rawToc), 11u * 6 + 4);
  EXPECT_EQ(d.rawToc[2], 1);
  EXPECT_EQ(d.rawToc[3], 1);
}

TEST_F(CueImageTest, TheFirstTrackModeLaysOutEveryTrack) {
  const struct {
    const char* mode;
    std::uint32_t bytesPerSector;
    std::uint8_t flags;
    std::uint8_t discType;
    std::string firstSector;  // what track 1 starts with
    std::uint8_t detected;
    std::uint8_t zeros;  // what track 2, all zeros, is taken for
  } cases[] = {
      {"MODE1/2352", 2352, 0x0B, 0x00, RawSector(1), kMode1, kModeNoSync},
      {"MODE2/2352", 2352, 0x0F, 0x20, RawSector(2, 0x00), kMode2Form1, kModeNoSync},
      {"CDI/2352", 2352, 0x0F, 0x10, RawSector(2, 0x20), kMode2Form2, kModeNoSync},
      {"MODE2/2336", 2336, 0x0C, 0x20, std::string("\0\0\x20\0\0\0\x20\0", 8), kMode2Form2,
       kMode2Form1},
      {"CDI/2336", 2336, 0x0C, 0x10, std::string(8, '\0'), kMode2Form1, kMode2Form1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    WriteSized(dir_, "disc.bin", std::uint64_t{c.bytesPerSector} * 1000 + 100, c.firstSector);
    const std::string sheet = Sheet(std::string("FILE disc.bin BINARY\nTRACK 1 ") + c.mode +
                                    "\nINDEX 01 00:00:00\nTRACK 2 " + c.mode +
                                    "\nINDEX 01 00:04:00\nTRACK 3 AUDIO\nINDEX 01 00:08:00\n");
    Assembled a;
    Assemble(sheet, &a);
    ASSERT_EQ(a.result, ReadResult::kDone);
    EXPECT_EQ(a.descriptor.sectorSize, 2352);
    EXPECT_EQ(a.descriptor.mediaKind, kMediaCd);
    const auto extents = ExtentsOf(a.descriptor);
    ASSERT_EQ(extents.size(), 3u);
    EXPECT_EQ(extents[0], (Extent{c.detected, c.flags, 0, 300, c.bytesPerSector, 0}));
    EXPECT_EQ(extents[1],
              (Extent{c.zeros, c.flags, 300, 600, c.bytesPerSector, 300ull * c.bytesPerSector}))
        << "a 2336-byte sector of zeros reads as Form 1; a 2352-byte one has no sync";
    // The audio track is stored as audio whatever the first track's sectors, from where the
    // data sectors end; the disc ends with the file.
    const std::uint64_t audioAt = 600ull * c.bytesPerSector;
    const auto end =
        static_cast<std::uint32_t>(600 + (c.bytesPerSector * 1000ull + 100 - audioAt) / 2352);
    EXPECT_EQ(extents[2], (Extent{kModeAudio, 0, 600, end, 2352, audioAt}));
    EXPECT_EQ(a.descriptor.sectorCount, end);
    const auto toc = TocOf(a.descriptor);
    ASSERT_EQ(toc.size(), 6u);
    EXPECT_EQ(toc[0].psec, c.discType);
    EXPECT_EQ(toc[0].adrControl, 0x14);
    EXPECT_EQ(toc[3].adrControl, 0x14) << "data tracks have control 4";
    EXPECT_EQ(toc[4].adrControl, 0x14);
    EXPECT_EQ(toc[5].adrControl, 0x10) << "audio tracks control 0";
    EXPECT_EQ((Msf{toc[5].pmin, toc[5].psec, toc[5].pframe}), LbaToMsf(600));
    EXPECT_EQ((Msf{toc[2].pmin, toc[2].psec, toc[2].pframe}), LbaToMsf(end));
  }
  // One mode throughout: the file's size decides the sector count, a partial sector dropped.
  WriteSized(dir_, "disc.bin", 2336ull * 1000 + 100, std::string(8, '\0'));
  Assembled a;
  Assemble(Sheet("FILE disc.bin BINARY\nTRACK 1 MODE2/2336\nINDEX 01 00:00:00\n"), &a);
  ASSERT_EQ(a.result, ReadResult::kDone);
  EXPECT_EQ(a.descriptor.sectorCount, 1000u);
  EXPECT_EQ(a.descriptor.sectorSize, 2352);
  EXPECT_EQ(ExtentsOf(a.descriptor), (std::vector<Extent>{{kMode2Form1, 0x0C, 0, 1000, 2336, 0}}));
}

TEST_F(CueImageTest, AnAudioCdImageDescribesEveryTrackAndItsTexts) {
  // A rip of an audio CD: one BIN, tracks numbered from 4, track 5 with a pregap in the file,
  // track 6 with one the file does not hold.
  WriteSized(dir_, "cdda.bin", 2352 * 100 + 7);
  Assembled a;
  Assemble(Sheet("CATALOG 0123456789012\nTITLE \"Album\"\nPERFORMER Band\n"
                 "FILE cdda.bin BINARY\n"
                 "TRACK 04 AUDIO\nTITLE One\nISRC ABCDE1234567\nINDEX 00 00:00:00\n"
                 "INDEX 01 00:00:20\n"
                 "TRACK 05 AUDIO\nTITLE Two\nINDEX 00 00:00:40\nINDEX 01 00:00:45\n"
                 "TRACK 06 AUDIO\nPREGAP 00:00:10\nINDEX 01 00:00:70\n"),
           &a);
  ASSERT_EQ(a.result, ReadResult::kDone) << platform::ToUtf8(a.errorText);
  const MountDescriptor& d = a.descriptor;
  EXPECT_EQ(d.sectorCount, 110u) << "the file's 100 sectors and 10 of PREGAP";
  EXPECT_EQ(d.sectorSize, 2352);
  EXPECT_EQ(d.mediaKind, kMediaCd);
  EXPECT_EQ(ExtentsOf(d), (std::vector<Extent>{
                              {kModeAudio, 0, 0, 40, 2352, 0},
                              {kModeAudio, 0, 40, 70, 2352, 40 * 2352},
                              {kModeAudio, 0, 70, 80, 0, 0},
                              {kModeAudio, 0, 80, 110, 2352, 70 * 2352},
                          }));
  EXPECT_EQ(TocOf(d), (std::vector<TocEntry>{
                          Point(0x10, 0xA0, {4, 0, 0}),
                          Point(0x10, 0xA1, {6, 0, 0}),
                          Point(0x10, 0xA2, LbaToMsf(110)),
                          Point(0x10, 4, LbaToMsf(20)),
                          Point(0x10, 5, LbaToMsf(45)),
                          Point(0x10, 6, LbaToMsf(80)),
                      }));
  // CD-TEXT as for a sheet over a WAVE file, under the disc's own track numbers.
  ASSERT_NE(d.cdText, nullptr);
  CueSheet sheet;
  sheet.fileType = kCueWave;
  sheet.catalog = "0123456789012", sheet.title = "Album", sheet.performer = "Band";
  for (int i = 0; i < 3; ++i) sheet.tracks.emplace_back().number = 4 + i;
  sheet.tracks[0].title = "One", sheet.tracks[0].isrc = "ABCDE1234567";
  sheet.tracks[1].title = "Two";
  std::size_t size = 0;
  std::uint8_t* expected = BuildCdText(sheet, &size);
  ASSERT_NE(expected, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(d.cdText), CdTextSize(d.cdText)),
            std::string(reinterpret_cast<const char*>(expected), size));
  platform::HeapFree(expected);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(d.cdText + 8), 12),
            std::string("Album\0One\0Tw", 12));
  EXPECT_EQ(d.cdText[4 + 18 * 1 + 1], 5) << "the pack where track 5's title goes on";
  const std::uint8_t* info = d.cdText + 4 + CdTextSize(d.cdText) - 4 - 3 * 18 + 4;
  EXPECT_EQ(info[1], 4) << "first track";
  EXPECT_EQ(info[2], 6) << "last track";
}

TEST_F(CueImageTest, PlainDataSheetsStayPlain) {
  WriteSized(dir_, "disc.bin", 2352 * 10 + 2048 + 7);
  Assembled a;
  Assemble(Sheet("TITLE Data\nFILE disc.bin BINARY\nTRACK 1 MODE1/2048\nINDEX 01 00:00:00\n"), &a);
  ASSERT_EQ(a.result, ReadResult::kDone);
  EXPECT_EQ(ExtentsOf(a.descriptor), (std::vector<Extent>{Extent{}}));
  EXPECT_EQ(a.descriptor.rawToc, nullptr);
  EXPECT_EQ(a.descriptor.cdText, nullptr);
  EXPECT_EQ(a.descriptor.sectorCount, (2352u * 10 + 2048 + 7) / 2048);
  EXPECT_EQ(a.descriptor.sectorSize, 2048);
  EXPECT_EQ(a.descriptor.mediaKind, kMediaDvd);
}

TEST_F(CueImageTest, TimesThatDoNotFitTheFileFailWithAClearText) {
  // The file holds 10 sectors, the last one cut after 20 bytes.
  std::string image;
  for (int i = 0; i < 10; ++i) image += RawSector(1);
  image.resize(image.size() - 2352 + 20);
  dir_.Write("disc.bin", image);
  const struct {
    const char* tracks;
    std::wstring text;
  } cases[] = {
      {"TRACK 02 MODE1/2352\nINDEX 01 00:00:09\n",
       L"Track 2 starts at 00:00:09, past the end of the data file (00:00:09)"},
      {"TRACK 02 MODE1/2352\nINDEX 01 10:00:00\n",
       L"Track 2 starts at 10:00:00, past the end of the data file (00:00:09)"},
      {"TRACK 02 MODE1/2352\nINDEX 01 00:00:05\nTRACK 03 AUDIO\nINDEX 01 00:00:03\n",
       L"Track 3 starts at 00:00:03, not after track 2 at 00:00:05"},
      {"TRACK 02 AUDIO\nINDEX 00 00:00:06\nINDEX 01 00:00:05\n",
       L"Track 2: INDEX 00 00:00:06 comes after INDEX 01 00:00:05"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tracks);
    const int filesBefore = OpenFileCount();
    Assembled a;
    Assemble(Sheet(std::string("FILE disc.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n") +
                   c.tracks),
             &a);
    EXPECT_EQ(a.result, ReadResult::kFailed);
    EXPECT_EQ(a.errorText, c.text);
    EXPECT_EQ(OpenFileCount(), filesBefore);
  }
  // The last whole sector is still a place to start.
  Assembled a;
  Assemble(Sheet("FILE disc.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n"
                 "TRACK 02 MODE1/2352\nINDEX 01 00:00:08\n"),
           &a);
  ASSERT_EQ(a.result, ReadResult::kDone) << platform::ToUtf8(a.errorText);
  EXPECT_EQ(a.descriptor.sectorCount, 9u);
}

TEST_F(CueImageTest, RefusedSheetsAndTheirTexts) {
  WriteSized(dir_, "disc.bin", 2352 * 4, RawSector(1));
  const struct {
    const char* name;
    std::string sheet;
    std::wstring text;
  } cases[] = {
      {"motorola", "FILE disc.bin MOTOROLA\nTRACK 1 AUDIO\n", L"Unknown CUE file type:MOTOROLA"},
      {"aiff", "FILE disc.bin AIFF\nTRACK 1 AUDIO\n", L"Unknown CUE file type:AIFF"},
      {"mp3", "FILE disc.bin MP3\nTRACK 1 AUDIO\n", L"Unknown CUE file type:MP3"},
      {"no file command", "TRACK 1 MODE1/2352\nINDEX 01 00:00:00\n",
       L"Unknown CUE file type:UNKNOWN"},
      {"parse error", "FILE disc.bin BINARY\nTRACK 1\n", L"Failed to parse .cue file"},
      {"silent parse failure", "CATALOG 12345678901234\n", L"Failed to parse .cue file"},
      {"no tracks", "FILE disc.bin BINARY\n", L""},
      {"cdg", "FILE disc.bin BINARY\nTRACK 1 CDG\nINDEX 01 00:00:00\n", L""},
      {"unknown mode", "FILE disc.bin BINARY\nTRACK 1 MODE3/2352\n", L""},
      {"frames of three digits", "FILE disc.bin BINARY\nTRACK 1 AUDIO\nINDEX 01 00:00:100\n",
       L"Failed to parse .cue file"},
      {"a BIN per track",
       "FILE \"disc (Track 1).bin\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n"
       "FILE \"disc (Track 2).bin\" BINARY\nTRACK 02 AUDIO\nINDEX 00 00:00:00\n"
       "INDEX 01 00:02:00\n",
       L"The cue sheet names 2 files; only sheets over one file can be mounted"},
      {"a FLAC per track",
       "FILE 1.flac WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nFILE 2.flac WAVE\n"
       "TRACK 02 AUDIO\nINDEX 01 00:00:00\nFILE 3.flac WAVE\nTRACK 03 AUDIO\n",
       L"The cue sheet names 3 files; only sheets over one file can be mounted"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int filesBefore = OpenFileCount();
    Assembled a;
    const auto previous =
        platform::SetMessageSink([](const platform::ShownMessage&) { return platform::IDOK; });
    Assemble(Sheet(c.sheet), &a);
    platform::SetMessageSink(previous);
    EXPECT_EQ(a.result, ReadResult::kFailed);
    EXPECT_EQ(a.errorText, c.text);
    EXPECT_EQ(a.descriptor.imageFile, 0u);
    EXPECT_EQ(a.descriptor.extentTable, nullptr);
    EXPECT_EQ(a.descriptor.rawToc, nullptr);
    EXPECT_EQ(OpenFileCount(), filesBefore) << "the data file is closed again";
  }
  Assembled missing;
  Assemble(dir_.File("nowhere.cue"), &missing);
  EXPECT_EQ(missing.result, ReadResult::kFailed);
  EXPECT_EQ(missing.errorText, L"");
}

TEST_F(CueImageTest, TheDataFileIsLookedForBesideTheSheet) {
  TempDir elsewhere;
  const std::string outside = WriteSized(elsewhere, "track.bin", 2352 * 3, RawSector(1));
  const struct {
    const char* name;
    std::string fileLine;
    std::vector<std::string> present;
    std::string opened;  // empty: none
  } cases[] = {
      {"as named", "FILE \"Track One.bin\" BINARY", {"Track One.bin", "disc.bin"}, "Track One.bin"},
      {"sub-folder", "FILE \"sub/t.bin\" BINARY", {"sub/t.bin"}, "sub/t.bin"},
      {"base name, same extension",
       "FILE \"missing.bin\" BINARY",
       {"disc.bin", "disc.img"},
       "disc.bin"},
      {"base name, remembered extension",
       "FILE \"missing.iso\" BINARY",
       {"disc.iso", "disc.bin"},
       "disc.iso"},
      {"img next", "FILE \"missing.raw\" BINARY", {"disc.img", "disc.wav"}, "disc.img"},
      {"tta last", "FILE \"missing.raw\" BINARY", {"disc.tta"}, "disc.tta"},
      {"no dot in the name", "FILE \"missing\" BINARY", {"disc.wv"}, "disc.wv"},
      {"a full path is taken beside the sheet",
       "FILE \"" + outside + "\" BINARY",
       {"disc.bin"},
       "disc.bin"},
      {"the sheet's base name keeps its case", "FILE \"missing.bin\" BINARY", {"DISC.BIN"}, ""},
      // Sheets written on Windows.
      {"another letter case", "FILE \"CDDA.BIN\" BINARY", {"cdda.bin", "disc.bin"}, "cdda.bin"},
      {"backslashes", "FILE \"Sub\\T.bin\" BINARY", {"sub/t.BIN"}, "sub/t.BIN"},
      {"an exact name first", "FILE \"CDDA.BIN\" BINARY", {"cdda.bin", "CDDA.BIN"}, "CDDA.BIN"},
      {"two other cases: none", "FILE \"CDDA.BIN\" BINARY", {"cdda.bin", "Cdda.bin"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    for (const auto& name : c.present)
      WriteSized(dir, name, 2352 * 2 + std::hash<std::string>{}(name) % 7 * 2352);
    const std::string sheet =
        dir.Write("disc.cue", c.fileLine + "\nTRACK 1 AUDIO\nINDEX 01 00:00:00\n");
    Assembled a;
    Assemble(sheet, &a);
    if (c.opened.empty()) {
      EXPECT_EQ(a.result, ReadResult::kFailed);
      continue;
    }
    ASSERT_EQ(a.result, ReadResult::kDone) << platform::ToUtf8(a.errorText);
    const std::uint64_t size = std::filesystem::file_size(dir.File(c.opened));
    EXPECT_EQ(a.descriptor.sectorCount, size / 2352) << "the file opened is " << c.opened;
  }
}

TEST_F(CueImageTest, ASheetNamedWithoutAFolderIsReadInTheCurrentFolder) {
  // "describe a.cue" from a shell: the sheet and its data file are in the current folder.
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir_.Path());
  const struct {
    const char* sheet;
    const char* fileLine;
  } cases[] = {
      {"disc.cue", "FILE \"disc.bin\" BINARY"},
      {"disc.cue", "FILE \"missing.bin\" BINARY"},  // found under the sheet's base name
      {"./disc.cue", "FILE \"disc.bin\" BINARY"},
  };
  WriteSized(dir_, "disc.bin", 2352 * 7, RawSector(1));
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.sheet) + " / " + c.fileLine);
    Sheet(std::string(c.fileLine) + "\nTRACK 1 MODE1/2352\nINDEX 01 00:00:00\n");
    Assembled a;
    Assemble(c.sheet, &a);
    EXPECT_EQ(a.result, ReadResult::kDone) << platform::ToUtf8(a.errorText);
    EXPECT_EQ(a.descriptor.sectorCount, 7u);
  }
  Sheet("FILE \"missing.raw\" BINARY\nTRACK 1 MODE1/2352\n");
  std::filesystem::remove(dir_.File("disc.bin"));
  Assembled a;
  Assemble("disc.cue", &a);
  EXPECT_EQ(a.result, ReadResult::kFailed);
  EXPECT_EQ(a.errorText,
            L"Caused by: missing.raw (also tried disc.raw, disc.bin, disc.img, disc.wav, "
            L"disc.flac, disc.ape, disc.m4a, disc.wv, disc.tta)\r\nReason: " +
                platform::SystemErrorText(platform::ERROR_FILE_NOT_FOUND));
  std::filesystem::current_path(previous);
}

TEST_F(CueImageTest, NoDataFileNamesEveryNameTried) {
  const struct {
    const char* fileName;
    std::string named;  // the path the sheet gives, in the sheet's folder
    std::string others;
  } cases[] = {
      {"missing.bin", "missing.bin", "disc.bin, disc.img"},
      {"missing.iso", "missing.iso", "disc.iso, disc.bin, disc.img"},
      {"missing", "missing", "disc., disc.bin, disc.img"},
      {"missing.abcdefghijklmnop", "missing.abcdefghijklmnop", "disc., disc.bin"},
      {"Sub\\CDDA.BIN", "Sub/CDDA.BIN", "disc.BIN, disc.bin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fileName);
    const std::string sheet =
        Sheet(std::string("FILE \"") + c.fileName + "\" BINARY\nTRACK 1 AUDIO\n");
    Assembled a;
    Assemble(sheet, &a);
    EXPECT_EQ(a.result, ReadResult::kFailed);
    const std::wstring start =
        L"Caused by: " + W(dir_.File(c.named)) + L" (also tried " + W(c.others) + L", ";
    EXPECT_EQ(a.errorText.substr(0, start.size()), start);
    const std::wstring end = L"disc.wv, disc.tta)\r\nReason: " +
                             platform::SystemErrorText(platform::ERROR_FILE_NOT_FOUND);
    ASSERT_GE(a.errorText.size(), end.size());
    EXPECT_EQ(a.errorText.substr(a.errorText.size() - end.size()), end);
  }
}

TEST_F(CueImageTest, WaveFilesThatAreNotPlainStereoPcm) {
  if (!HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
  const struct {
    const char* name;
    int channels, rate, bits;
    std::wstring text;
  } formats[] = {
      {"mono", 1, 44100, 16, L"Unsupported format: channels=1 samplerate=44100 bps=16"},
      {"48 kHz", 2, 48000, 16, L"Unsupported format: channels=2 samplerate=48000 bps=16"},
      {"8-bit", 2, 44100, 8, L"Unsupported format: channels=2 samplerate=44100 bps=8"},
      {"24-bit", 2, 44100, 24, L"Unsupported format: channels=2 samplerate=44100 bps=24"},
  };
  for (const auto& f : formats) {
    SCOPED_TRACE(f.name);
    MakeWave(dir_, "disc.wav", f.channels, f.rate, f.bits, 0.5);
    const int filesBefore = OpenFileCount();
    Assembled a;
    Assemble(Sheet("FILE disc.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"), &a);
    EXPECT_EQ(a.result, ReadResult::kFailed);
    EXPECT_EQ(a.errorText, f.text);
    EXPECT_EQ(OpenFileCount(), filesBefore);
  }

  const struct {
    const char* name;
    std::string contents;
    std::wstring text;
  } files[] = {
      {"short", std::string(10, 'R'), L"Read file error (10,44), errorcode=0"},
      {"empty", "", L"Read file error (0,44), errorcode=0"},
      {"ogg", "OggS" + std::string(60, '\0'), L"Unknown format, file signature=5367674F"},
      {"binary", "\x01\x02\x03\x04" + std::string(60, '\0'),
       L"Unknown format, file signature=04030201"},
      {"riff but not wave", "RIFF\x24\0\0\0AVI " + std::string(52, '\0'), L""},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    dir_.Write("disc.wav", f.contents);
    Assembled a;
    Assemble(Sheet("FILE disc.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"), &a);
    EXPECT_EQ(a.result, ReadResult::kFailed);
    EXPECT_EQ(a.errorText, f.text);
    EXPECT_EQ(a.descriptor.imageFile, 0u);
  }
}

TEST_F(CueImageTest, PlainStereoPcmIsKindNine) {
  if (!HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
  const std::string wave = MakeWave(dir_, "Album.wav", 2, 44100, 16, 3.0);
  const std::uint64_t size = std::filesystem::file_size(wave);
  ASSERT_EQ(size, 44u + 3 * 44100 * 4) << "sox writes the canonical 44-byte header";
  Assembled a;
  Assemble(Sheet("TITLE Album\nPERFORMER Band\nFILE \"Album.wav\" WAVE\n"
                 "TRACK 01 AUDIO\nTITLE One\nINDEX 01 00:00:00\n"
                 "TRACK 02 AUDIO\nINDEX 00 00:01:00\nINDEX 01 00:01:30\n"),
           &a);
  ASSERT_EQ(a.result, ReadResult::kDone) << platform::ToUtf8(a.errorText);
  const MountDescriptor& d = a.descriptor;
  const std::uint32_t sectors = 3 * 44100 * 4 / 2352;
  EXPECT_EQ(d.imageKind, kImageWave);
  EXPECT_EQ(d.sectorCount, sectors);
  EXPECT_EQ(d.sectorSize, 2352);
  EXPECT_EQ(d.mediaKind, kMediaCd);
  EXPECT_EQ(ExtentsOf(d), (std::vector<Extent>{{kModeAudio, 0, 0, sectors, 2352, 44}}))
      << "the samples start behind the header";
  EXPECT_EQ(TocOf(d), (std::vector<TocEntry>{
                          Point(0x10, 0xA0, {1, 0, 0}),
                          Point(0x10, 0xA1, {2, 0, 0}),
                          Point(0x10, 0xA2, LbaToMsf(sectors)),
                          Point(0x10, 1, {0, 2, 0}),
                          Point(0x10, 2, {0, 3, 30}),
                      }));
  ASSERT_NE(d.cdText, nullptr);
  EXPECT_EQ(d.cdText[4], 0x80);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(d.cdText + 8), 10),
            std::string("Album\0One\0", 10));
  for (std::size_t i = 0; i < 36; ++i) EXPECT_EQ(d.formatParams[i], 0) << "nothing for kind 9";
}

TEST_F(CueImageTest, AWaveHeaderCannotClaimMoreThanTheFileHolds) {
  std::string wave(44 + 2352 * 5 + 100, '\0');
  const char header[] =
      "RIFF\xFF\xFF\xFF\xFFWAVEfmt \x10\0\0\0\x01\0\x02\0\x44\xAC\0\0"
      "\x10\xB1\x02\0\x04\0\x10\0data\xFF\xFF\xFF\xFF";
  std::memcpy(wave.data(), header, 44);
  dir_.Write("stream.wav", wave);
  Assembled a;
  Assemble(Sheet("FILE stream.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"), &a);
  ASSERT_EQ(a.result, ReadResult::kDone);
  EXPECT_EQ(a.descriptor.sectorCount, 5u);
}

TEST_F(CueImageTest, WaveFilesWithMoreChunksAreReadFromTheirDataChunk) {
  if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  // ffmpeg writes a LIST chunk (its name as the encoder) between "fmt " and "data".
  const std::string wave = dir_.File("album.wav");
  ASSERT_EQ(RunCommand("ffmpeg -v error -y -f lavfi -i 'sine=f=440:d=2' -ac 2 -ar 44100 "
                       "-c:a pcm_s16le '" +
                       wave + "'"),
            0);
  std::ifstream in(wave, std::ios::binary);
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t data = file.find("data");
  ASSERT_NE(file.find("LIST"), std::string::npos);
  ASSERT_GT(data, 36u) << "not the canonical header";
  Assembled a;
  Assemble(Sheet("FILE album.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
                 "TRACK 02 AUDIO\nINDEX 01 00:01:00\n"),
           &a);
  ASSERT_EQ(a.result, ReadResult::kDone) << platform::ToUtf8(a.errorText);
  const std::uint32_t sectors = 2 * 44100 * 4 / 2352;
  EXPECT_EQ(a.descriptor.sectorCount, sectors);
  EXPECT_EQ(ExtentsOf(a.descriptor),
            (std::vector<Extent>{{kModeAudio, 0, 0, sectors, 2352, data + 8}}));

  // A track that starts after the samples end is refused.
  Assembled late;
  Assemble(Sheet("FILE album.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
                 "TRACK 02 AUDIO\nINDEX 01 00:02:00\n"),
           &late);
  EXPECT_EQ(late.result, ReadResult::kFailed);
  EXPECT_EQ(late.errorText,
            L"Track 2 starts at 00:02:00, past the end of the data file (00:02:00)");
}

TEST_F(CueImageTest, AnM4aFileGoesToTheAppleLosslessBuilderWhateverItHolds) {
  // A perfectly good PCM WAVE named .M4A is not taken for PCM.
  std::string wave(44 + 2352 * 2, '\0');
  const char header[] =
      "RIFF\0\0\0\0WAVEfmt \x10\0\0\0\x01\0\x02\0\x44\xAC\0\0"
      "\x10\xB1\x02\0\x04\0\x10\0data\x60\x12\0\0";
  std::memcpy(wave.data(), header, 44);
  dir_.Write("disc.wav", wave);
  {
    Assembled a;
    Assemble(Sheet("FILE disc.wav WAVE\nTRACK 01 AUDIO\n"), &a);
    ASSERT_EQ(a.result, ReadResult::kDone) << "the same bytes under .wav are PCM";
    EXPECT_EQ(a.descriptor.sectorCount, 2u);
  }
  dir_.Write("disc.M4A", wave);
  const int filesBefore = OpenFileCount();
  Assembled a;
  Assemble(Sheet("FILE disc.M4A WAVE\nTRACK 01 AUDIO\n"), &a);
  EXPECT_NE(a.result, ReadResult::kDone);
  EXPECT_NE(a.descriptor.imageKind, kImageWave);
  EXPECT_EQ(OpenFileCount(), filesBefore) << "the stream and the handle are closed";
}

TEST_F(CueImageTest, TooManyTracksForTheTablesFailCleanly) {
  WriteSized(dir_, "disc.bin", 2352 * 100, RawSector(1));
  std::string sheet = "FILE disc.bin BINARY\n";
  for (int i = 0; i < 6000; ++i) sheet += "TRACK 1 MODE1/2352\nINDEX 01 00:00:01\n";
  const int filesBefore = OpenFileCount();
  Assembled a;
  Assemble(Sheet(sheet), &a);
  EXPECT_EQ(a.result, ReadResult::kFailed) << "a TOC of 6003 entries overflows its 16-bit length";
  EXPECT_EQ(OpenFileCount(), filesBefore);
}

}  // namespace
