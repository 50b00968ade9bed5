#include "formats/clonecd.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "formats/fixtures.h"
#include "mounting/pack_crc.h"
#include "mounting/tables.h"
#include "platform/files.h"
#include "platform/memory.h"

namespace {

using fixtures::Describe;

class CloneCdImages : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_TOOLS("xorriso");
    iso_ = ReadWholeFile(fixtures::MakeIso(dir_, "data.iso", 150000, 1));
    second_ = ReadWholeFile(fixtures::MakeIso(dir_, "second.iso", 90000, 2));
  }
  std::uint32_t IsoSectors(const std::vector<std::uint8_t>& iso) const {
    return static_cast<std::uint32_t>(iso.size() / 2048);
  }

  TempDir dir_;
  std::vector<std::uint8_t> iso_, second_;
  fixtures::Driver driver_;
};

TEST_F(CloneCdImages, SingleSessionMountsAndReadsBackTheIso) {
  fixtures::MkImage("ccd " + dir_.File("one") + " --sub --cdtext data:" + dir_.File("data.iso"));
  auto o = Describe(ReadCloneCdImage, dir_.File("one.ccd"));
  ASSERT_EQ(o.result, ReadResult::kDone);
  const MountDescriptor& d = o.descriptor;
  const std::uint32_t n = IsoSectors(iso_);
  EXPECT_EQ(d.imageKind, kImageCloneCd);
  EXPECT_EQ(d.mediaKind, kMediaCd);
  EXPECT_EQ(d.sectorSize, 2352);
  EXPECT_EQ(d.sectorCount, n) << "the lead-out sector";
  EXPECT_EQ(d.sessionCount, 1);
  EXPECT_EQ(d.dataTracksScrambled, 0);
  EXPECT_EQ(d.extentTable, nullptr) << "one session: no extent table";
  EXPECT_TRUE(platform::IsValidHandle(d.formatTable)) << "the sub-channel file";
  ASSERT_NE(d.rawToc, nullptr);
  const auto toc = ReadRawToc(d.rawToc, RawTocSize(d.rawToc));
  ASSERT_EQ(toc.size(), 4u);  // A0 A1 A2, track 1
  EXPECT_EQ(toc[0].point, 0xA0);
  EXPECT_EQ(toc[2].point, 0xA2);
  EXPECT_EQ(toc[2].tno, 0);
  EXPECT_EQ(toc[3], (TocEntry{1, 0x14, 2, 1, 0, 0, 0, 0, 0, 2, 0})) << "hint 2: Mode 1";
  ASSERT_NE(d.cdText, nullptr);
  const std::size_t packs = (CdTextSize(d.cdText) - 4) / 18;
  ASSERT_GT(packs, 3u);
  for (std::size_t p = 0; p < packs; ++p) {
    std::uint8_t pack[18];
    std::memcpy(pack, d.cdText + 4 + 18 * p, 18);
    PackCrc(pack);
    EXPECT_EQ(std::memcmp(pack, d.cdText + 4 + 18 * p, 18), 0) << "pack " << p;
  }
  EXPECT_EQ(std::memcmp(d.cdText + 8, "Corvanth fix", 12), 0);

  auto medium = driver_.Mount(o.descriptor);
  ASSERT_NE(medium, nullptr);
  EXPECT_EQ(fixtures::ReadBack(*medium, 0, n), iso_);
  EXPECT_NE(medium->SubChannelFile(), 0u);
  EXPECT_EQ(medium->CdText().size(), 4 + 18 * packs);
}

TEST_F(CloneCdImages, ConverterGivesBackTheSourceIso) {
  REQUIRE_TOOLS("ccd2iso");
  fixtures::MkImage("ccd " + dir_.File("one") + " data:" + dir_.File("data.iso"));
  ASSERT_EQ(RunCommand("ccd2iso '" + dir_.File("one.img") + "' '" + dir_.File("back.iso") +
                       "' >/dev/null 2>&1"),
            0);
  EXPECT_EQ(ReadWholeFile(dir_.File("back.iso")), iso_);
}

TEST_F(CloneCdImages, TwoSessionsWithAGapMapOntoTheSectorFile) {
  fixtures::MkImage("ccd " + dir_.File("two") + " --sub data:" + dir_.File("data.iso") +
                    " session data:" + dir_.File("second.iso"));
  auto o = Describe(ReadCloneCdImage, dir_.File("two.ccd"));
  ASSERT_EQ(o.result, ReadResult::kDone);
  const std::uint32_t n1 = IsoSectors(iso_), n2 = IsoSectors(second_);
  const std::uint32_t start2 = n1 + 11400;  // lead-out, lead-in and pre-gap of the first session
  const MountDescriptor& d = o.descriptor;
  EXPECT_EQ(d.sessionCount, 2);
  EXPECT_EQ(d.sectorCount, start2 + n2);
  ASSERT_NE(d.extentTable, nullptr);
  ASSERT_EQ(ExtentCount(d.extentTable), 3);
  EXPECT_EQ(GetExtent(d.extentTable, 0), (Extent{kMode1, 0x0F, 0, n1, 2352, 0}));
  EXPECT_EQ(GetExtent(d.extentTable, 1), (Extent{kMode1, 0x0F, n1, start2, 0, 0}));
  EXPECT_EQ(GetExtent(d.extentTable, 2),
            (Extent{kMode1, 0x0F, start2, start2 + n2, 2352, std::uint64_t{n1} * 2352}));
  const auto toc = ReadRawToc(d.rawToc, RawTocSize(d.rawToc));
  ASSERT_EQ(toc.size(), 10u);  // A0 A1 A2 T1 B0 C0 | A0 A1 A2 T2
  EXPECT_EQ(toc[4].point, 0xB0);
  EXPECT_EQ(toc[5].point, 0xC0);
  EXPECT_EQ(toc[6].session, 2);
  EXPECT_EQ(toc[9].point, 2);
  EXPECT_EQ(toc[9].pmin * 4500 + toc[9].psec * 75 + toc[9].pframe - 150, static_cast<int>(start2));

  auto medium = driver_.Mount(o.descriptor);
  ASSERT_NE(medium, nullptr);
  EXPECT_EQ(fixtures::ReadBack(*medium, 0, n1), iso_);
  EXPECT_EQ(fixtures::ReadBack(*medium, start2, n2), second_);
  std::uint8_t data[2048];
  EXPECT_FALSE(medium->ReadUserData(n1 + 5, data)) << "the gap holds nothing";
}

TEST_F(CloneCdImages, SessionsBackToBackFormOneRunAndNoTable) {
  fixtures::MkImage("ccd " + dir_.File("run") + " --gap 0 data:" + dir_.File("data.iso") +
                    " session data:" + dir_.File("second.iso"));
  auto o = Describe(ReadCloneCdImage, dir_.File("run.ccd"));
  ASSERT_EQ(o.result, ReadResult::kDone);
  EXPECT_EQ(o.descriptor.extentTable, nullptr);
  EXPECT_EQ(o.descriptor.sectorCount, IsoSectors(iso_) + IsoSectors(second_));
  ReleaseDescriptor(&o.descriptor);
}

TEST_F(CloneCdImages, AudioTracksGetTheAudioHintAndReadBackAsPcm) {
  const std::string wave = fixtures::MakeWave(dir_, "tone.wav", 40, 440);
  fixtures::MkImage("ccd " + dir_.File("mixed") + " data:" + dir_.File("data.iso") +
                    " audio:" + wave);
  auto o = Describe(ReadCloneCdImage, dir_.File("mixed.ccd"));
  ASSERT_EQ(o.result, ReadResult::kDone);
  const auto toc = ReadRawToc(o.descriptor.rawToc, RawTocSize(o.descriptor.rawToc));
  ASSERT_EQ(toc.size(), 5u);
  EXPECT_EQ(toc[0].tno, 0) << "A0 of a data disc: control 4, ADR 1 but no track section";
  EXPECT_EQ(toc[3].tno, 2) << "track 1: MODE=1";
  EXPECT_EQ(toc[4].tno, 1) << "track 2: MODE=0";
  auto medium = driver_.Mount(o.descriptor);
  ASSERT_NE(medium, nullptr);
  const auto pcm = fixtures::WavePcm(wave);
  std::uint8_t raw[2352];
  ASSERT_TRUE(medium->ReadRawSector(IsoSectors(iso_) + 3, raw));
  EXPECT_EQ(std::memcmp(raw, pcm.data() + 3 * 2352, 2352), 0);
}

// Control files written by hand, for the rules of the keys.
class CcdFiles : public ::testing::Test {
 protected:
  std::string Write(const std::string& text, bool withImage = true) {
    dir_.Write("t.ccd", text);
    if (withImage) dir_.Write("t.img", std::string(2352 * 4, '\0'));
    return dir_.File("t.ccd");
  }
  static std::string Entry(int i, int session, const char* point, int adr, int control, int pmin,
                           int psec, int pframe) {
    return "[Entry " + std::to_string(i) + "]\nSession=" + std::to_string(session) +
           "\nPoint=" + point + "\nADR=" + std::to_string(adr) +
           "\nControl=" + std::to_string(control) +
           "\nTrackNo=7\nAMin=0\nASec=0\nAFrame=0\nZero=0\nPMin=" + std::to_string(pmin) +
           "\nPSec=" + std::to_string(psec) + "\nPFrame=" + std::to_string(pframe) + "\n";
  }
  // A0 A1 A2 (lead-out at sector 4) and track 1.
  static std::string Toc(const std::string& discKeys = "") {
    return "[Disc]\nTocEntries=4\nSessions=1\n" + discKeys + Entry(0, 1, "0xa0", 1, 4, 1, 0, 0) +
           Entry(1, 1, "0xa1", 1, 4, 1, 0, 0) + Entry(2, 1, "0xa2", 1, 4, 0, 2, 4) +
           Entry(3, 1, "0x01", 1, 4, 0, 2, 0);
  }
  // The TOC with CD-TEXT of the given length and that many entries.
  static std::string WithCdText(int length, int entries) {
    std::string s = "[CDText]\n";
    for (int i = 0; i < entries; ++i)
      s += "Entry " + std::to_string(i) + "=80 0" + std::to_string(i) +
           " 00 00 41 42 43 00 00 00 00 00 00 00 00 00\n";
    return Toc("CDTextLength=" + std::to_string(length) + "\n") + s;
  }

  TempDir dir_;
};

TEST_F(CcdFiles, ScrambledFlagDependsOnTheVersion) {
  struct Case {
    const char* version;
    const char* scrambled;
    int expected;
  } cases[] = {{"1", "", 1},
               {"1", "DataTracksScrambled=0\n", 0},
               {"2", "", 0},  // from Version 2 on the key is not read, and its default not taken
               {"2", "DataTracksScrambled=1\n", 0},
               {"3", "", 0},
               {"3", "DataTracksScrambled=1\n", 0}};
  for (const auto& c : cases) {
    // A second [Disc] section is not merged into the first: its key is never seen.
    const std::string merged = std::string("[CloneCD]\nVersion=") + c.version + "\n" +
                               Toc(c.scrambled) + "[Disc]\nDataTracksScrambled=5\n";
    auto o = Describe(ReadCloneCdImage, Write(merged));
    ASSERT_EQ(o.result, ReadResult::kDone) << c.version << c.scrambled;
    EXPECT_EQ(o.descriptor.dataTracksScrambled, c.expected) << c.version << c.scrambled;
    EXPECT_EQ(o.descriptor.sectorCount, 4u);
    EXPECT_EQ(o.descriptor.formatTable, 0u) << "no .sub file: mounted without sub-channel";
    ReleaseDescriptor(&o.descriptor);
  }
}

TEST_F(CcdFiles, TnoBytesKeepTrackNoBelowVersion3AndCarryTheHintAbove) {
  struct Case {
    const char* version;
    const char* trackSection;
    std::uint8_t tno[4];  // A0, A1, A2, track 1
  } cases[] = {
      {"1", "", {7, 7, 0, 7}},  // the lead-out's TNO is cleared for every version
      {"2", "[TRACK 1]\nMODE=2\n", {7, 7, 0, 7}},
      {"3", "", {0, 0, 0, 0}},  // data control, and no section for track 1
      {"3", "[TRACK 1]\nMODE=0\n", {0, 0, 0, 1}},
      {"3", "[TRACK 1]\nMODE=1\n", {0, 0, 0, 2}},
      {"3", "[TRACK 1]\nMODE=2\n", {0, 0, 0, 3}},
  };
  for (const auto& c : cases) {
    const std::string trace = std::string(c.version) + " " + c.trackSection;
    auto o = Describe(ReadCloneCdImage, Write(std::string("[CloneCD]\nVersion=") + c.version +
                                              "\n" + Toc() + c.trackSection));
    ASSERT_EQ(o.result, ReadResult::kDone) << trace;
    const auto toc = ReadRawToc(o.descriptor.rawToc, RawTocSize(o.descriptor.rawToc));
    ASSERT_EQ(toc.size(), 4u) << trace;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(toc[i].tno, c.tno[i]) << trace << " entry " << i;
    ReleaseDescriptor(&o.descriptor);
  }
}

// Three sessions: the first two back to back (one run), then a gap before the third. The
// extent table is compared byte for byte, and the driver reads every sector where it lies.
TEST_F(CcdFiles, ARunOfTwoSessionsThenAGap) {
  // Sectors [0, 10) and [10, 16) Mode 1, then [40, 45) Mode 2 Form 1, stored back to back; each
  // sector's user data starts with its own address.
  std::string sectors;
  const auto addSector = [&](int lba, std::uint8_t mode) {
    std::string s(2352, '\0');
    std::memcpy(s.data(), kSyncPattern, 12);
    s[15] = static_cast<char>(mode);
    const std::string label = "sector " + std::to_string(lba);
    s.replace(mode == 1 ? 16 : 24, label.size(), label);
    sectors += s;
  };
  for (int lba = 0; lba < 16; ++lba) addSector(lba, 1);
  for (int lba = 40; lba < 45; ++lba) addSector(lba, 2);
  std::string text = "[CloneCD]\nVersion=2\n[Disc]\nTocEntries=12\nSessions=3\n";
  const int points[3][2] = {{0, 10}, {10, 16}, {40, 45}};  // first track, lead-out
  for (int session = 0; session < 3; ++session) {
    const int base = 4 * session;
    const int track = session + 1;
    text += Entry(base, track, "0xa0", 1, 4, track, 0, 0) +
            Entry(base + 1, track, "0xa1", 1, 4, track, 0, 0) +
            Entry(base + 2, track, "0xa2", 1, 4, 0, 2, points[session][1]) +
            Entry(base + 3, track, ("0x0" + std::to_string(track)).c_str(), 1, 4, 0, 2,
                  points[session][0]);
  }
  dir_.Write("t.ccd", text);
  dir_.Write("t.img", sectors);
  auto o = Describe(ReadCloneCdImage, dir_.File("t.ccd"));
  ASSERT_EQ(o.result, ReadResult::kDone);
  EXPECT_EQ(o.descriptor.sessionCount, 3);
  EXPECT_EQ(o.descriptor.sectorCount, 45u);
  // Sessions 1 and 2 are Mode 1, read from the file: sectors 0 to 16 from offset 0. The gap, 16
  // to 40, stores nothing and keeps the mode and offset of the run before it. Session 3 is
  // Mode 2 Form 1, read at its own offset 16 x 2352 = 0x9300.
  const std::uint8_t expected[4 + 3 * 24] = {
      3,    0,    0, 0,                                              // three extents
      2,    0x0F, 0, 0, 0,  0, 0, 0, 16, 0, 0, 0, 0x30, 0x09, 0, 0,  // run: 0 to 16, 2352
      0,    0,    0, 0, 0,  0, 0, 0,                                 // at 0
      2,    0x0F, 0, 0, 16, 0, 0, 0, 40, 0, 0, 0, 0,    0,    0, 0,  // gap: 16 to 40, 0
      0,    0,    0, 0, 0,  0, 0, 0,                                 // at 0
      4,    0x0F, 0, 0, 40, 0, 0, 0, 45, 0, 0, 0, 0x30, 0x09, 0, 0,  // session 3: 40 to 45
      0x00, 0x93, 0, 0, 0,  0, 0, 0,                                 // at 0x9300
  };
  ASSERT_NE(o.descriptor.extentTable, nullptr);
  for (std::size_t i = 0; i < sizeof expected; ++i)
    EXPECT_EQ(o.descriptor.extentTable[i], expected[i]) << "extent table byte " << i;

  fixtures::Driver driver;
  auto medium = driver.Mount(o.descriptor);
  ASSERT_NE(medium, nullptr);
  std::uint8_t data[2048];
  for (int lba = 0; lba < 45; ++lba) {
    const bool stored = lba < 16 || lba >= 40;
    ASSERT_EQ(medium->ReadUserData(static_cast<std::uint32_t>(lba), data), stored) << lba;
    if (!stored) continue;
    const std::string label = "sector " + std::to_string(lba);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), label.size()), label);
  }
}

TEST_F(CcdFiles, CdTextPacksGetFreshCrcs) {
  auto o = Describe(ReadCloneCdImage, Write("[CloneCD]\nVersion=3\n" + WithCdText(36, 2)));
  ASSERT_EQ(o.result, ReadResult::kDone);
  ASSERT_NE(o.descriptor.cdText, nullptr);
  const std::uint8_t* t = o.descriptor.cdText;
  EXPECT_EQ(t[0], 0);
  EXPECT_EQ(t[1], 38);
  std::uint8_t pack[18] = {0x80, 0x01, 0, 0, 0x41, 0x42, 0x43};
  PackCrc(pack);
  EXPECT_EQ(std::memcmp(t + 4 + 18, pack, 18), 0);
  ReleaseDescriptor(&o.descriptor);

  for (const std::string& file : {WithCdText(0, 2), Toc()}) {
    auto none = Describe(ReadCloneCdImage, Write("[CloneCD]\nVersion=3\n" + file));
    ASSERT_EQ(none.result, ReadResult::kDone);
    EXPECT_EQ(none.descriptor.cdText, nullptr);
    ReleaseDescriptor(&none.descriptor);
  }
}

// Each of these fails the mount, and (under the sanitizers) leaves nothing allocated or open:
// the CD-TEXT block is parsed before the entries, so a later failure must release it.
TEST_F(CcdFiles, BrokenControlFilesFailAndReleaseEverything) {
  const std::string head = "[CloneCD]\nVersion=3\n";
  std::string missingKey = Toc();
  missingKey.replace(missingKey.find("PFrame=0\n", missingKey.find("[Entry 3]")), 9, "");
  struct Case {
    const char* name;
    std::string text;
    bool image = true;
  } cases[] = {
      {"no version", Toc()},
      {"no entry count", head + "[Disc]\nSessions=1\n"},
      {"CD-TEXT length not whole packs", head + WithCdText(40, 3)},
      {"CD-TEXT entry missing", head + WithCdText(54, 2)},
      {"CD-TEXT entry too short",
       head + Toc("CDTextLength=18\n") + "[CDText]\nEntry 0=80 00 00 00\n"},
      {"CD-TEXT entry of 15 numbers",
       head + Toc("CDTextLength=18\n") +
           "[CDText]\nEntry 0=80 00 00 00 41 42 43 00 00 00 00 00 00 00 00 zz\n"},
      {"key missing after the CD-TEXT",
       head + "[Disc]\nCDTextLength=36\n" + missingKey.substr(7) +
           WithCdText(36, 2).substr(WithCdText(36, 2).find("[CDText]"))},
      {"entry count beyond the entries",
       head + "[Disc]\nTocEntries=65535\nSessions=1\n" + Toc().substr(Toc().find("[Entry 0]"))},
      {"no sector file", head + WithCdText(36, 2), false},
  };
  for (const auto& c : cases) {
    std::remove(dir_.File("t.img").c_str());
    auto o = Describe(ReadCloneCdImage, Write(c.text, c.image));
    EXPECT_EQ(o.result, ReadResult::kFailed) << c.name;
    EXPECT_EQ(o.descriptor.cdText, nullptr) << c.name;
    EXPECT_EQ(o.descriptor.rawToc, nullptr) << c.name;
    EXPECT_EQ(o.descriptor.imageFile, 0u) << c.name;
  }
  auto noDot = Describe(ReadCloneCdImage, dir_.Path() + "/nodot");
  EXPECT_EQ(noDot.result, ReadResult::kFailed);
}

TEST_F(CcdFiles, AControlFileOfMegabytesFailsCleanly) {
  std::string big = "[CloneCD]\nVersion=3\n[Disc]\nTocEntries=60000\nSessions=1\n";
  while (big.size() < (8u << 20)) big += "[Entry x]\nSession=1\nPoint=0xa0\nfiller=1234567890\n";
  auto o = Describe(ReadCloneCdImage, Write(big));
  EXPECT_EQ(o.result, ReadResult::kFailed);
}

TEST(CloneCdTables, LeadOutIsTheLastA2) {
  std::uint8_t* toc = WriteRawToc(2, {{1, 0x14, 0, 0xA2, 0, 0, 0, 0, 0, 4, 0},
                                      {2, 0x14, 0, 0xA2, 0, 0, 0, 0, 3, 0, 0},
                                      {2, 0x14, 0, 0x02, 0, 0, 0, 0, 2, 0, 0}});
  EXPECT_EQ(LeadOutSector(toc), 3u * 4500 - 150);
  platform::HeapFree(toc);
  std::uint8_t* none = WriteRawToc(1, {{1, 0x14, 0, 0x01, 0, 0, 0, 0, 0, 2, 0}});
  EXPECT_EQ(LeadOutSector(none), 0u);
  platform::HeapFree(none);
}

TEST(CloneCdTables, ModeOfEachRunIsReadFromItsOwnSectorsUnlessTheHintSaysIt) {
  // Session 1: sectors [0, 10), Mode 2 Form 1 sectors, hint 3 (Mode 2); session 2: sectors
  // [20, 30), stored right after session 1, Mode 1 sectors, hint 0.
  TempDir dir;
  std::string sectors(20 * 2352, '\0');
  for (int s = 0; s < 20; ++s) {
    std::memcpy(&sectors[2352 * s], kSyncPattern, 12);
    sectors[2352 * s + 15] = s < 10 ? 2 : 1;
  }
  dir.Write("s.img", sectors);
  auto at = [](int lba) {
    const int a = lba + 150;
    return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(a / 4500),
                                       static_cast<std::uint8_t>(a / 75 % 60),
                                       static_cast<std::uint8_t>(a % 75)};
  };
  auto entry = [&](std::uint8_t session, std::uint8_t point, std::uint8_t tno, int lba) {
    const auto msf = at(lba);
    return TocEntry{session, 0x14, tno, point, 0, 0, 0, 0, msf[0], msf[1], msf[2]};
  };
  for (const std::uint8_t secondHint : {std::uint8_t{0}, std::uint8_t{1}}) {
    std::uint8_t* toc =
        WriteRawToc(2, {entry(1, 0xA0, 0, -150), entry(1, 0xA1, 0, -150), entry(1, 0xA2, 9, 10),
                        entry(1, 1, 3, 0), entry(2, 0xA0, 0, -150), entry(2, 0xA1, 0, -150),
                        entry(2, 0xA2, 9, 30), entry(2, 2, secondHint, 20)});
    const platform::Handle file = platform::OpenFileForRead(dir.WideFile("s.img"));
    ASSERT_TRUE(platform::IsValidHandle(file));
    std::uint8_t* table = BuildSessionExtents(file, toc);
    platform::CloseHandle(file);
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(ExtentCount(table), 3);
    EXPECT_EQ(GetExtent(table, 0), (Extent{kMode2Form1, 0x0F, 0, 10, 2352, 0}));
    EXPECT_EQ(GetExtent(table, 1), (Extent{kMode2Form1, 0x0F, 10, 20, 0, 0}));
    const std::uint8_t second = secondHint == 1 ? kModeAudio : kMode1;
    EXPECT_EQ(GetExtent(table, 2), (Extent{second, 0x0F, 20, 30, 2352, 10 * 2352}))
        << "read at the run's own offset";
    const auto entries = ReadRawToc(toc, RawTocSize(toc));
    EXPECT_EQ(entries[2].tno, 0);
    EXPECT_EQ(entries[6].tno, 0);
    platform::HeapFree(table);
    platform::HeapFree(toc);
  }
}

}  // namespace
