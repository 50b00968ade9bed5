/*
 * Tests the NRG reader against images from fixtures::MkImage in several chunk layouts and footer
 * versions, and against chunk areas written byte by byte. Images are read with ReadNrgImage, and
 * their MountDescriptor is checked for medium, sessions, lead-out, raw TOC and extent table. They
 * are then mounted and read back against the source ISO or the wave's PCM. The NrgBytes helpers
 * write each chunk as a four-letter id, a big-endian 32-bit size and a body. They place the chunks
 * after ten filler sectors and point a footer at them, so one field at a time can be broken and
 * its refusal text checked.
 */
#include "formats/nrg.h"

#include <gtest/gtest.h>

#include <cstring>

#include "formats/fixtures.h"
#include "mounting/tables.h"
#include "platform/bytes.h"

namespace {

using fixtures::Describe;

// SetUp also makes a 25-sector tone, and that 25 is the audio track's length in every test below.
class NrgImages : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_TOOLS("xorriso");
    iso_ = ReadWholeFile(fixtures::MakeIso(dir_, "data.iso", 100000, 5));
    second_ = ReadWholeFile(fixtures::MakeIso(dir_, "second.iso", 50000, 6));
    wave_ = fixtures::MakeWave(dir_, "tone.wav", 25, 523);
  }
  std::uint32_t Sectors(const std::vector<std::uint8_t>& iso) const {
    return static_cast<std::uint32_t>(iso.size() / 2048);
  }
  // Converts an entry's P-MSF to a sector at 75 frames a second and 4500 a minute, minus 150;
  // 00:02:00 is 0 and 00:04:10 is 310 − 150 = 160.
  static int Lba(const TocEntry& e) { return e.pmin * 4500 + e.psec * 75 + e.pframe - 150; }

  TempDir dir_;
  std::vector<std::uint8_t> iso_, second_;
  std::string wave_;
  fixtures::Driver driver_;
};

TEST_F(NrgImages, EveryChunkVariantDescribesTheSameDisc) {
  // Each variant stores the same disc with different chunks or footer, and all must pass the same
  // assertions.
  const std::string variants[] = {"", "--footer 1", "--cues", "--daoi", "--cues --daoi --footer 1"};
  for (const auto& v : variants) {
    SCOPED_TRACE(v);
    fixtures::MkImage("nrg " + dir_.File("a.nrg") + " " + v + " data:" + dir_.File("data.iso") +
                      " audio:" + wave_);
    auto o = Describe(ReadNrgImage, dir_.File("a.nrg"));
    ASSERT_EQ(o.result, ReadResult::kDone) << platform::ToUtf8(o.text);
    const MountDescriptor& d = o.descriptor;
    const std::uint32_t n = Sectors(iso_);
    EXPECT_EQ(d.imageKind, kImageNero);
    EXPECT_EQ(d.mediaKind, kMediaCd);
    EXPECT_EQ(d.sectorSize, 2352);
    EXPECT_EQ(d.sessionCount, 1);
    EXPECT_EQ(d.sectorCount, n + 25) << "the lead-out";
    const auto toc = ReadRawToc(d.rawToc, RawTocSize(d.rawToc));
    ASSERT_EQ(toc.size(), 5u) << "A0, A1, A2, tracks 1 and 2";
    // A0 and A1 hold the first and last track numbers in pmin: 1 and 2.
    EXPECT_EQ(toc[0], (TocEntry{1, 0x14, 0, 0xA0, 0, 0, 0, 0, 1, 0, 0}));
    EXPECT_EQ(toc[1], (TocEntry{1, 0x14, 0, 0xA1, 0, 0, 0, 0, 2, 0, 0}));
    EXPECT_EQ(Lba(toc[2]), static_cast<int>(n + 25));
    // Track 1 is at 00:02:00, sector 0, and the audio track 2 begins right after the n data
    // sectors.
    EXPECT_EQ(toc[3], (TocEntry{1, 0x14, 0, 1, 0, 0, 0, 0, 0, 2, 0}));
    EXPECT_EQ(toc[4].adrControl, 0x10);
    EXPECT_EQ(Lba(toc[4]), static_cast<int>(n));
    // The stored pre-gap puts track 1 at 150 × 2352 and makes a table necessary; data and
    // audio are back to back with one stride but two modes.
    ASSERT_NE(d.extentTable, nullptr);
    ASSERT_EQ(ExtentCount(d.extentTable), 3);
    // Track 1's sectors begin at 150 × 2352 in the file, because the stored pre-gap comes first.
    EXPECT_EQ(GetExtent(d.extentTable, 0), (Extent{kMode1, 0x0F, 0, n, 2352, 150 * 2352}));
    // A zero-length gap extent, starting and ending at n, sits between the tracks.
    EXPECT_EQ(GetExtent(d.extentTable, 1), (Extent{kMode1, 0x0F, n, n, 0, 0}));
    // Audio keeps the 2352 stride at (150 + n) × 2352: the stored pre-gap plus the data track.
    EXPECT_EQ(GetExtent(d.extentTable, 2),
              (Extent{kModeAudio, 0x0F, n, n + 25, 2352, (150ull + n) * 2352}));

    auto medium = driver_.Mount(o.descriptor);
    ASSERT_NE(medium, nullptr);
    EXPECT_EQ(fixtures::ReadBack(*medium, 0, n), iso_);
    std::uint8_t raw[2352];
    // Sector n + 24 is the 25th and last audio sector, equal to the PCM bytes from 24 × 2352 on.
    ASSERT_TRUE(medium->ReadRawSector(n + 24, raw));
    EXPECT_EQ(std::memcmp(raw, fixtures::WavePcm(wave_).data() + 24 * 2352, 2352), 0);
  }
}

TEST_F(NrgImages, MixedModeRunsKeepOneStrideEach) {
  // A Mode 1 track of 2048-byte sectors followed back to back by 2352-byte audio.
  fixtures::MkImage("nrg " + dir_.File("m.nrg") + " --data2048 data:" + dir_.File("data.iso") +
                    " audio:" + wave_);
  auto o = Describe(ReadNrgImage, dir_.File("m.nrg"));
  ASSERT_EQ(o.result, ReadResult::kDone);
  const std::uint32_t n = Sectors(iso_);
  ASSERT_EQ(ExtentCount(o.descriptor.extentTable), 3);
  // --data2048 stores the data track and its pre-gap at 2048 bytes a sector, so track 1 starts at
  // 150 × 2048 and extent 0 has flags 0.
  EXPECT_EQ(GetExtent(o.descriptor.extentTable, 0), (Extent{kMode1, 0x00, 0, n, 2048, 150 * 2048}));
  // The audio run keeps its own 2352 stride, but its offset (150 + n) × 2048 counts the bytes
  // before it at the data track's stride.
  EXPECT_EQ(GetExtent(o.descriptor.extentTable, 2),
            (Extent{kModeAudio, 0x0F, n, n + 25, 2352, (150ull + n) * 2048}));
  auto medium = driver_.Mount(o.descriptor);
  ASSERT_NE(medium, nullptr);
  EXPECT_EQ(fixtures::ReadBack(*medium, 0, n), iso_);
  std::uint8_t raw[2352];
  // Sector n is the first audio sector and must equal the first 2352 PCM bytes.
  ASSERT_TRUE(medium->ReadRawSector(n, raw));
  EXPECT_EQ(std::memcmp(raw, fixtures::WavePcm(wave_).data(), 2352), 0);
}

TEST_F(NrgImages, TwoSessionsGetB0C0AndAGap) {
  fixtures::MkImage("nrg " + dir_.File("two.nrg") + " --cdtext data:" + dir_.File("data.iso") +
                    " session data:" + dir_.File("second.iso"));
  auto o = Describe(ReadNrgImage, dir_.File("two.nrg"));
  ASSERT_EQ(o.result, ReadResult::kDone) << platform::ToUtf8(o.text);
  const MountDescriptor& d = o.descriptor;
  // Session 2 starts 11400 sectors after session 1's n1 sectors end, and holds n2 sectors.
  const std::uint32_t n1 = Sectors(iso_), start2 = n1 + 11400, n2 = Sectors(second_);
  EXPECT_EQ(d.sessionCount, 2);
  EXPECT_EQ(d.sectorCount, start2 + n2);
  const auto toc = ReadRawToc(d.rawToc, RawTocSize(d.rawToc));
  ASSERT_EQ(toc.size(), 10u) << "T + 4 × S";
  // Session 1: A0 A1 A2 T1; then B0 (session 1), C0, and session 2: A0 A1 A2 T2.
  EXPECT_EQ(toc[4].point, 0xB0);
  EXPECT_EQ(toc[4].session, 1);
  EXPECT_EQ(toc[4].adrControl, 0x54);
  EXPECT_EQ(toc[4].zero, 2);
  // B0's own MSF, not its P-MSF, gives start2 − 150; its P-MSF on the next line gives the disc's
  // last lead-out, start2 + n2.
  EXPECT_EQ(toc[4].min * 4500 + toc[4].sec * 75 + toc[4].frame - 150,
            static_cast<int>(start2 - 150))
      << "the second session's lead-in entry";
  EXPECT_EQ(Lba(toc[4]), static_cast<int>(start2 + n2));
  EXPECT_EQ(toc[5], (TocEntry{1, 0x54, 0, 0xC0, 0, 0, 0, 0, 0x5F, 0, 0}));
  // Session 2's A0 names track 2 as its first track, and its A1 names it as its last.
  EXPECT_EQ(toc[6], (TocEntry{2, 0x14, 0, 0xA0, 0, 0, 0, 0, 2, 0x20, 0}));
  EXPECT_EQ(toc[7].pmin, 2);
  EXPECT_EQ(toc[9].point, 2);
  EXPECT_EQ(Lba(toc[9]), static_cast<int>(start2));
  ASSERT_EQ(ExtentCount(d.extentTable), 3);
  // The gap between sessions becomes a stride-0 extent from n1 to start2.
  EXPECT_EQ(GetExtent(d.extentTable, 1), (Extent{kMode1, 0x0F, n1, start2, 0, 0}));
  // Session 2's data directly follows session 1's in the file at (150 + n1) × 2352, although its
  // sectors begin at start2.
  EXPECT_EQ(GetExtent(d.extentTable, 2),
            (Extent{kMode1, 0x0F, start2, start2 + n2, 2352, (150ull + n1) * 2352}));
  ASSERT_NE(d.cdText, nullptr);
  // The CD-TEXT buffer starts with a 4-byte header, so index 4 is the first byte of the stored
  // chunk.
  EXPECT_EQ(d.cdText[4], 0x80);

  auto medium = driver_.Mount(o.descriptor);
  ASSERT_NE(medium, nullptr);
  EXPECT_EQ(fixtures::ReadBack(*medium, start2, n2), second_);
  EXPECT_EQ(fixtures::ReadBack(*medium, 0, n1), iso_);
}

TEST_F(NrgImages, MediaTypeDecidesTheMedium) {
  struct Case {
    const char* mtyp;
    int kind, size;
  } cases[] = {{"none", kMediaDvd, 2048},
               {"1", kMediaCd, 2352},
               {"2", kMediaDvd, 2048},
               {"0x100000", kMediaBd, 2048}};
  for (const auto& c : cases) {
    // For "none" the command gets --mtyp 0 and then --mtyp none. Other values are parsed with base
    // 0, so "0x100000" becomes 1048576 before std::to_string.
    fixtures::MkImage(
        "nrg " + dir_.File("t.nrg") + " --data2048 --mtyp " +
        std::to_string(std::stoul(c.mtyp == std::string("none") ? "0" : c.mtyp, nullptr, 0)) +
        (c.mtyp == std::string("none") ? " --mtyp none" : "") + " data:" + dir_.File("data.iso"));
    auto o = Describe(ReadNrgImage, dir_.File("t.nrg"));
    ASSERT_EQ(o.result, ReadResult::kDone) << c.mtyp;
    EXPECT_EQ(o.descriptor.mediaKind, c.kind) << c.mtyp;
    EXPECT_EQ(o.descriptor.sectorSize, c.size) << c.mtyp;
    ReleaseDescriptor(&o.descriptor);
  }
}

TEST_F(NrgImages, ConvertersGiveBackTheSourceIso) {
  REQUIRE_TOOLS("nrg2iso", "iat");
  fixtures::MkImage("nrg " + dir_.File("c.nrg") + " --data2048 data:" + dir_.File("data.iso"));
  ASSERT_EQ(RunCommand("nrg2iso '" + dir_.File("c.nrg") + "' '" + dir_.File("a.iso") +
                       "' >/dev/null 2>&1"),
            0);
  // nrg2iso copies everything after the stored pre-gap, the chunks included.
  const auto a = ReadWholeFile(dir_.File("a.iso"));
  // nrg2iso's output can be longer because it keeps the trailing chunks, so only its first
  // iso_.size() bytes are compared.
  ASSERT_GE(a.size(), iso_.size());
  EXPECT_TRUE(std::equal(iso_.begin(), iso_.end(), a.begin()));
  // iat must give back the ISO from 2048-byte sectors, the default 2352-byte layout and the
  // full-chunk version 1 footer layout alike.
  for (const char* v : {"--data2048", "", "--cues --daoi --footer 1"}) {
    fixtures::MkImage("nrg " + dir_.File("c.nrg") + " " + v + " data:" + dir_.File("data.iso"));
    ASSERT_EQ(
        RunCommand("iat '" + dir_.File("c.nrg") + "' '" + dir_.File("b.iso") + "' >/dev/null 2>&1"),
        0);
    EXPECT_EQ(ReadWholeFile(dir_.File("b.iso")), iso_) << v;
  }
}

TEST_F(NrgImages, TwoSessionsAudioThenDataKeepTheirControlNibbles) {
  // Each variant puts a tone in session 1 and data.iso in session 2, written disc-at-once or
  // track-at-once, with either footer.
  for (const char* v : {"", "--tao", "--tao --footer 1"}) {
    SCOPED_TRACE(v);
    fixtures::MkImage("nrg " + dir_.File("ad.nrg") + " " + v + " audio:" + wave_ +
                      " session data:" + dir_.File("data.iso"));
    auto o = Describe(ReadNrgImage, dir_.File("ad.nrg"));
    ASSERT_EQ(o.result, ReadResult::kDone) << platform::ToUtf8(o.text);
    // Session 2 starts 11400 sectors after the 25 audio sectors of session 1.
    const std::uint32_t start2 = 25 + 11400, n = Sectors(iso_);
    EXPECT_EQ(o.descriptor.sessionCount, 2);
    EXPECT_EQ(o.descriptor.sectorCount, start2 + n);
    const auto toc = ReadRawToc(o.descriptor.rawToc, RawTocSize(o.descriptor.rawToc));
    ASSERT_EQ(toc.size(), 10u);
    // Session 1 is audio only, so its A0 and track 1 carry adrControl 0x10.
    EXPECT_EQ(toc[0], (TocEntry{1, 0x10, 0, 0xA0, 0, 0, 0, 0, 1, 0, 0}));
    EXPECT_EQ(toc[3], (TocEntry{1, 0x10, 0, 1, 0, 0, 0, 0, 0, 2, 0}));
    // B0 and C0 carry the first session's control: audio, not the data session's 4.
    EXPECT_EQ(toc[4].point, 0xB0);
    EXPECT_EQ(toc[4].adrControl, 0x50);
    EXPECT_EQ(toc[5], (TocEntry{1, 0x50, 0, 0xC0, 0, 0, 0, 0, 0x5F, 0, 0}));
    EXPECT_EQ(toc[6], (TocEntry{2, 0x14, 0, 0xA0, 0, 0, 0, 0, 2, 0x20, 0}));
    EXPECT_EQ(toc[9].adrControl, 0x14);
    EXPECT_EQ(Lba(toc[9]), static_cast<int>(start2));
    auto medium = driver_.Mount(o.descriptor);
    ASSERT_NE(medium, nullptr);
    EXPECT_EQ(fixtures::ReadBack(*medium, start2, n), iso_);
    std::uint8_t raw[2352];
    ASSERT_TRUE(medium->ReadRawSector(7, raw));
    EXPECT_EQ(std::memcmp(raw, fixtures::WavePcm(wave_).data() + 7 * 2352, 2352), 0);
  }
}

// Track-at-once images: the file holds only the tracks' data, and every track after the first
// in a session starts 150 sectors after the previous one ends.
TEST_F(NrgImages, TrackAtOnceTracksStartAfterTheirGaps) {
  // Each case gives the MkImage options, the data track's stored stride and the flags expected on
  // its extents.
  struct Case {
    const char* options;
    std::uint32_t dataSize;
    std::uint8_t flags;
  } cases[] = {{"--footer 2", 2352, 0x0F}, {"--footer 1", 2352, 0x0F}, {"--data2048", 2048, 0}};
  const auto pcm = fixtures::WavePcm(wave_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    fixtures::MkImage("nrg " + dir_.File("tao.nrg") + " --tao " + c.options +
                      " data:" + dir_.File("data.iso") + " audio:" + wave_ + " audio:" + wave_);
    auto o = Describe(ReadNrgImage, dir_.File("tao.nrg"));
    ASSERT_EQ(o.result, ReadResult::kDone) << platform::ToUtf8(o.text);
    const MountDescriptor& d = o.descriptor;
    // Each later track follows a 150-sector gap: track 2 at n + 150, and track 3 at t2 + 25 + 150,
    // after track 2's 25 sectors.
    const std::uint32_t n = Sectors(iso_), t2 = n + 150, t3 = t2 + 25 + 150;
    EXPECT_EQ(d.imageKind, kImageNero);
    EXPECT_EQ(d.sessionCount, 1);
    EXPECT_EQ(d.sectorCount, t3 + 25);
    const auto toc = ReadRawToc(d.rawToc, RawTocSize(d.rawToc));
    ASSERT_EQ(toc.size(), 6u);
    EXPECT_EQ(toc[0], (TocEntry{1, 0x14, 0, 0xA0, 0, 0, 0, 0, 1, 0, 0}));
    // toc[1] is A1, so track 3 is the last track.
    EXPECT_EQ(toc[1].pmin, 3);
    EXPECT_EQ(Lba(toc[2]), static_cast<int>(t3 + 25));
    EXPECT_EQ(toc[3], (TocEntry{1, 0x14, 0, 1, 0, 0, 0, 0, 0, 2, 0}));
    EXPECT_EQ(toc[4].adrControl, 0x10);
    EXPECT_EQ(Lba(toc[4]), static_cast<int>(t2));
    EXPECT_EQ(Lba(toc[5]), static_cast<int>(t3));
    // Nothing is stored before track 1, so the first audio track starts in the file right after
    // the n data sectors.
    const std::uint64_t audio = std::uint64_t{n} * c.dataSize;
    ASSERT_EQ(ExtentCount(d.extentTable), 5);
    EXPECT_EQ(GetExtent(d.extentTable, 0), (Extent{kMode1, c.flags, 0, n, c.dataSize, 0}));
    // Gap extents have stride 0 and offset 0; ReadRawSector inside a gap returns false, as checked
    // at the end.
    EXPECT_EQ(GetExtent(d.extentTable, 1), (Extent{kMode1, c.flags, n, t2, 0, 0}));
    EXPECT_EQ(GetExtent(d.extentTable, 2), (Extent{kModeAudio, 0x0F, t2, t2 + 25, 2352, audio}));
    EXPECT_EQ(GetExtent(d.extentTable, 3), (Extent{kModeAudio, 0x0F, t2 + 25, t3, 0, 0}));
    // Track 3 directly follows track 2 in the file, 25 × 2352 bytes later, although 150 sectors
    // separate them on the disc.
    EXPECT_EQ(GetExtent(d.extentTable, 4),
              (Extent{kModeAudio, 0x0F, t3, t3 + 25, 2352, audio + 25 * 2352}));

    auto medium = driver_.Mount(o.descriptor);
    ASSERT_NE(medium, nullptr);
    EXPECT_EQ(fixtures::ReadBack(*medium, 0, n), iso_);
    std::uint8_t raw[2352];
    ASSERT_TRUE(medium->ReadRawSector(t2, raw));
    EXPECT_EQ(std::memcmp(raw, pcm.data(), 2352), 0);
    ASSERT_TRUE(medium->ReadRawSector(t3 + 24, raw));
    EXPECT_EQ(std::memcmp(raw, pcm.data() + 24 * 2352, 2352), 0);
    EXPECT_FALSE(medium->ReadRawSector(t2 - 1, raw)) << "the gap is not in the file";
  }
}

TEST_F(NrgImages, VideoCdTracksReadAsMode2) {
  REQUIRE_TOOLS("isoinfo");
  struct Case {
    const char* options;
    std::uint32_t size;
    std::uint8_t flags;
  } cases[] = {{"--tao --xa", 2336, 0x0C},
               {"--tao --xa --data2048 --footer 1", 2048, 0x00},
               {"--xa", 2336, 0x0C}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    const bool tao = std::string(c.options).find("--tao") != std::string::npos;
    fixtures::MkImage("nrg " + dir_.File("vcd.nrg") + " " + c.options +
                      " data:" + dir_.File("data.iso") + " data:" + dir_.File("second.iso"));
    auto o = Describe(ReadNrgImage, dir_.File("vcd.nrg"));
    ASSERT_EQ(o.result, ReadResult::kDone) << platform::ToUtf8(o.text);
    const std::uint32_t n1 = Sectors(iso_), n2 = Sectors(second_);
    // Track-at-once puts a 150-sector gap before the second track; otherwise it starts right after
    // the first.
    const std::uint32_t t2 = tao ? n1 + 150 : n1;
    // Only the disc-at-once case stores 150 pre-gap sectors before track 1, at the track's own
    // stride.
    const std::uint64_t stored = tao ? 0 : 150ull * c.size;
    const auto& table = o.descriptor.extentTable;
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(GetExtent(table, 0).mode, kMode2Form1);
    EXPECT_EQ(GetExtent(table, 0).flags, c.flags);
    EXPECT_EQ(GetExtent(table, 0).bytesPerSector, c.size);
    EXPECT_EQ(GetExtent(table, 0).fileOffset, stored);
    // The last extent must end with the second track, wherever the gap extents fall.
    const Extent last = GetExtent(table, ExtentCount(table) - 1);
    EXPECT_EQ(last.endSector, t2 + n2);
    const auto toc = ReadRawToc(o.descriptor.rawToc, RawTocSize(o.descriptor.rawToc));
    ASSERT_EQ(toc.size(), 5u);
    // toc[4] is the second track's entry: a data track at t2.
    EXPECT_EQ(Lba(toc[4]), static_cast<int>(t2));
    EXPECT_EQ(toc[4].adrControl, 0x14);

    auto medium = driver_.Mount(o.descriptor);
    ASSERT_NE(medium, nullptr);
    const auto first = fixtures::ReadBack(*medium, 0, n1);
    EXPECT_EQ(first, iso_);
    EXPECT_EQ(fixtures::ReadBack(*medium, t2, n2), second_);
    // isoinfo finds the file system in the sectors the driver hands out.
    WriteWholeFile(dir_.File("back.iso"), first);
    ASSERT_EQ(RunCommand("isoinfo -i '" + dir_.File("back.iso") + "' -x '/README.TXT;1' > '" +
                         dir_.File("readme") + "'"),
              0);
    const auto readme = ReadWholeFile(dir_.File("readme"));
    EXPECT_EQ(std::string(readme.begin(), readme.end()), "a fixture for the format readers\n");
  }
}

TEST_F(NrgImages, ConvertersReadTrackAtOnceImages) {
  REQUIRE_TOOLS("nrg2iso", "iat");
  // iat finds the sectors by their sync patterns and sizes: whole Mode 1 sectors, Mode 2 XA
  // sectors without sync and header, and bare user data all give the ISO back.
  for (const char* v : {"--data2048", "", "--xa", "--footer 1 --xa"}) {
    fixtures::MkImage("nrg " + dir_.File("t.nrg") + " --tao " + v +
                      " data:" + dir_.File("data.iso"));
    ASSERT_EQ(
        RunCommand("iat '" + dir_.File("t.nrg") + "' '" + dir_.File("b.iso") + "' >/dev/null 2>&1"),
        0);
    EXPECT_EQ(ReadWholeFile(dir_.File("b.iso")), iso_) << v;
  }
  // With 2048-byte sectors and nothing stored before track 1, the file starts as the ISO does.
  fixtures::MkImage("nrg " + dir_.File("t.nrg") +
                    " --tao --data2048 data:" + dir_.File("data.iso"));
  // nrg2iso prints its message for a file that already starts as an ISO, and grep -q turns that
  // message into exit status 0.
  EXPECT_EQ(RunCommand("nrg2iso '" + dir_.File("t.nrg") + "' '" + dir_.File("c.iso") +
                       "' 2>&1 | grep -q 'already an ISO 9660 image'"),
            0);
}

// Chunk areas built byte by byte.
class NrgBytes : public ::testing::Test {
 protected:
  // Appends v big-endian, most significant byte first.
  static void Be32(std::vector<std::uint8_t>& f, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) f.push_back(static_cast<std::uint8_t>(v >> (24 - 8 * i)));
  }
  // A non-negative size overrides the body's length, so a size running past the chunk area can be
  // written.
  static void Chunk(std::vector<std::uint8_t>& f, const char* id, std::vector<std::uint8_t> body,
                    std::int64_t size = -1) {
    f.insert(f.end(), id, id + 4);
    Be32(f, size < 0 ? static_cast<std::uint32_t>(body.size()) : static_cast<std::uint32_t>(size));
    f.insert(f.end(), body.begin(), body.end());
  }
  // One 8-byte CUEX entry: control in the high nibble with 1 below it, then track, index, a zero
  // byte and the sector as big-endian 32 bits; −150 goes in as its two's-complement bits.
  static std::vector<std::uint8_t> Cue(std::uint8_t control, std::uint8_t track, std::uint8_t index,
                                       std::int32_t sector) {
    std::vector<std::uint8_t> e = {static_cast<std::uint8_t>(control << 4 | 1), track, index, 0};
    Be32(e, static_cast<std::uint32_t>(sector));
    return e;
  }
  // Lead-in and track 1 index 0 at −150, index 1 at 0, and the 0xAA lead-out at leadOut, which the
  // reader takes as the sector count (10 gives 10, 0 gives "TotalBlocks is 0").
  static std::vector<std::uint8_t> CueChunk(std::int32_t leadOut) {
    std::vector<std::uint8_t> c;
    for (auto e :
         {Cue(4, 0, 0, -150), Cue(4, 1, 0, -150), Cue(4, 1, 1, 0), Cue(4, 0xAA, 1, leadOut)})
      c.insert(c.end(), e.begin(), e.end());
    return c;
  }
  // A 22-byte zero header, then one 30-byte entry per track with the mode byte at 12 and
  // big-endian values at 22 and 26 of 0 and sectors × 2048.
  static std::vector<std::uint8_t> DaoChunk(int tracks, std::uint32_t sectors) {
    std::vector<std::uint8_t> d(22, 0);
    for (int t = 0; t < tracks; ++t) {
      std::vector<std::uint8_t> e(30, 0);
      e[12] = 0x08;  // 2048
      bytes::PutBe32(&e[22], 0);
      bytes::PutBe32(&e[26], sectors * 2048);
      d.insert(d.end(), e.begin(), e.end());
    }
    return d;
  }
  // Ten sectors of data, the chunks and a version 2 footer.
  static std::vector<std::uint8_t> Image(const std::vector<std::uint8_t>& chunks) {
    // A version 2 footer: "NER5" and an 8-byte big-endian offset of 0x5000 = 20480 = 10 × 2048,
    // where the chunks start after ten sectors of 0x5A filler.
    const std::uint8_t footer[] = {'N', 'E', 'R', '5', 0, 0, 0, 0, 0, 0, 0x50, 0};
    std::vector<std::uint8_t> f(10 * 2048 + chunks.size() + sizeof footer, 0x5A);
    std::copy(chunks.begin(), chunks.end(), f.begin() + 10 * 2048);
    std::copy(footer, footer + sizeof footer, f.end() - sizeof footer);
    return f;
  }
  // The smallest accepted list: a one-track cue list ending at 10, one 10-sector DAOI track, SINF
  // counting one track, an AFNM name and END!.
  static std::vector<std::uint8_t> GoodChunks() {
    std::vector<std::uint8_t> c;
    Chunk(c, "CUEX", CueChunk(10));
    Chunk(c, "DAOI", DaoChunk(1, 10));
    Chunk(c, "SINF", {0, 0, 0, 1});
    Chunk(c, "AFNM", {'x', 0});
    Chunk(c, "END!", {});
    return c;
  }
  fixtures::Outcome Try(const std::vector<std::uint8_t>& f) {
    WriteWholeFile(dir_.File("t.nrg"), f);
    return Describe(ReadNrgImage, dir_.File("t.nrg"));
  }

  TempDir dir_;
};

TEST_F(NrgBytes, AnImageAtOffsetZeroNeedsNoExtentTable) {
  // Track 1 starts at file offset 0 with 2048-byte sectors and nothing stored before it, so
  // sectors map straight onto the file without a table.
  auto o = Try(Image(GoodChunks()));
  ASSERT_EQ(o.result, ReadResult::kDone);
  EXPECT_EQ(o.descriptor.extentTable, nullptr);
  EXPECT_EQ(o.descriptor.sectorCount, 10u);
  EXPECT_EQ(o.descriptor.mediaKind, kMediaDvd) << "no MTYP";
  ReleaseDescriptor(&o.descriptor);
}

TEST_F(NrgBytes, BcdTimesAndCdText) {
  std::vector<std::uint8_t> cues;
  // Lead-in, track 1 at 00:02:00, lead-out at minute byte 0x1A: not BCD, so 26 minutes.
  for (auto e : std::vector<std::vector<std::uint8_t>>{{0x41, 0, 0, 0, 0, 0, 0, 0},
                                                       {0x41, 1, 1, 0, 0, 0, 2, 0},
                                                       {0x41, 0xAA, 1, 0, 0, 0x1A, 0x00, 0x10}})
    cues.insert(cues.end(), e.begin(), e.end());
  // The cue list has a lead-in, track 1 at 00:02:00, and a lead-out whose minute byte 0x1A isn't
  // BCD.
  std::vector<std::uint8_t> c;
  Chunk(c, "CUES", cues);
  Chunk(c, "DAOI", DaoChunk(1, 10));
  Chunk(c, "CDTX", std::vector<std::uint8_t>(36, 0x80));
  Chunk(c, "SINF", {0, 0, 0, 1});
  Chunk(c, "MTYP", {0, 0, 0, 1});
  Chunk(c, "END!", {});
  auto o = Try(Image(c));
  ASSERT_EQ(o.result, ReadResult::kDone);
  // The frame byte 0x10 reads as BCD 10, so 26 × 4500 + 0 × 75 + 10 − 150 = 116860 sectors.
  EXPECT_EQ(o.descriptor.sectorCount, 26u * 60 * 75 + 10 - 150);
  ASSERT_NE(o.descriptor.cdText, nullptr);
  EXPECT_EQ(o.descriptor.cdText[0], 0);
  // The header starts with a big-endian length of 38 (the 36 chunk bytes plus 2), and the chunk's
  // last byte lands at 4 + 35.
  EXPECT_EQ(o.descriptor.cdText[1], 38);
  EXPECT_EQ(o.descriptor.cdText[4 + 35], 0x80);
  ReleaseDescriptor(&o.descriptor);
}

TEST_F(NrgBytes, AnEtn2ChunkAloneDescribesATrackAtOnceDisc) {
  // Two Mode 1 tracks of 2048-byte sectors: 4 sectors at file offset 0 starting at sector 0,
  // 6 sectors at offset 0x2000 starting at sector 154 (after the 150-sector gap).
  // clang-format off
  const std::vector<std::uint8_t> chunks = {
      'E', 'T', 'N', '2', 0, 0, 0, 0x40,
      0, 0, 0, 0, 0, 0, 0x00, 0x00,  // file offset
      0, 0, 0, 0, 0, 0, 0x20, 0x00,  // length in bytes
      0, 0, 0, 0,                    // mode: Mode 1, 2048 bytes a sector
      0, 0, 0, 0,                    // start sector
      0, 0, 0, 0, 0, 0, 0, 0,        // not used
      0, 0, 0, 0, 0, 0, 0x20, 0x00,
      0, 0, 0, 0, 0, 0, 0x30, 0x00,
      0, 0, 0, 0,
      0, 0, 0, 0x9A,
      0, 0, 0, 0, 0, 0, 0, 0,
      'S', 'I', 'N', 'F', 0, 0, 0, 4, 0, 0, 0, 2,
      'M', 'T', 'Y', 'P', 0, 0, 0, 4, 0, 0, 0, 1,
      'E', 'N', 'D', '!', 0, 0, 0, 0};
  // clang-format on
  auto o = Try(Image(chunks));
  // Track 2 holds 0x3000 = 6 × 2048 bytes at offset 0x2000 and starts at 0x9A = 154, so the disc
  // ends at 154 + 6 = 160.
  ASSERT_EQ(o.result, ReadResult::kDone) << platform::ToUtf8(o.text);
  const MountDescriptor& d = o.descriptor;
  EXPECT_EQ(d.mediaKind, kMediaCd);
  EXPECT_EQ(d.sessionCount, 1);
  EXPECT_EQ(d.sectorCount, 160u);
  const auto toc = ReadRawToc(d.rawToc, RawTocSize(d.rawToc));
  ASSERT_EQ(toc.size(), 5u);
  EXPECT_EQ(toc[0], (TocEntry{1, 0x14, 0, 0xA0, 0, 0, 0, 0, 1, 0, 0}));
  EXPECT_EQ(toc[1], (TocEntry{1, 0x14, 0, 0xA1, 0, 0, 0, 0, 2, 0, 0}));
  // A2 at 00:04:10 is 4 × 75 + 10 − 150 = 160, and track 2 at 00:04:04 is 154.
  EXPECT_EQ(toc[2], (TocEntry{1, 0x14, 0, 0xA2, 0, 0, 0, 0, 0, 4, 10}));
  EXPECT_EQ(toc[3], (TocEntry{1, 0x14, 0, 1, 0, 0, 0, 0, 0, 2, 0}));
  EXPECT_EQ(toc[4], (TocEntry{1, 0x14, 0, 2, 0, 0, 0, 0, 0, 4, 4}));
  ASSERT_EQ(ExtentCount(d.extentTable), 3);
  EXPECT_EQ(GetExtent(d.extentTable, 0), (Extent{kMode1, 0, 0, 4, 2048, 0}));
  // Sectors 4 to 154, the gap between the tracks, form a stride-0 extent.
  EXPECT_EQ(GetExtent(d.extentTable, 1), (Extent{kMode1, 0, 4, 154, 0, 0}));
  EXPECT_EQ(GetExtent(d.extentTable, 2), (Extent{kMode1, 0, 154, 160, 2048, 0x2000}));
  ReleaseDescriptor(&o.descriptor);
}

TEST_F(NrgBytes, HostileImagesAreRefusedWithTheirText) {
  const std::wstring parse = L"Failed to parse .nrg";
  auto good = GoodChunks();
  // Dropping the last 8 bytes removes the empty END! chunk.
  std::vector<std::uint8_t> noEnd(good.begin(), good.end() - 8);
  std::vector<std::uint8_t> badDao, noDao, twoSinf, daoCount, sizePast, zeroTotal, badCdtx,
      noLeadOut;
  // A cue list without a 0xAA lead-out entry, which is refused with the same text as a lead-out at
  // sector 0.
  std::vector<std::uint8_t> noLeadOutCues;
  for (auto e : {Cue(4, 0, 0, -150), Cue(4, 1, 1, 0)})
    noLeadOutCues.insert(noLeadOutCues.end(), e.begin(), e.end());
  Chunk(noLeadOut, "CUEX", noLeadOutCues);
  Chunk(noLeadOut, "DAOI", DaoChunk(1, 10));
  Chunk(noLeadOut, "SINF", {0, 0, 0, 1});
  Chunk(noLeadOut, "END!", {});
  // Track-at-once lists (ETNF entries: offset, length, mode, start, unused).
  auto etnf = [](std::vector<std::vector<std::uint32_t>> entries, std::uint32_t sinf) {
    // Each ETNF entry is five big-endian 32-bit values, 20 bytes, so a 21-byte body can't split
    // into whole entries.
    std::vector<std::uint8_t> body, c;
    for (const auto& e : entries)
      for (std::uint32_t v : e) Be32(body, v);
    Chunk(c, "ETNF", body);
    Chunk(c, "SINF", {0, 0, 0, static_cast<std::uint8_t>(sinf)});
    Chunk(c, "END!", {});
    return c;
  };
  auto taoWithCues = etnf({{0, 0x2000, 0, 0, 0}}, 1);
  // Prepends the good chunks minus END!, so an ETNF list sits beside CUEX and DAOI.
  taoWithCues.insert(taoWithCues.begin(), good.begin(), good.end() - 8);
  std::vector<std::uint8_t> badEtnf;
  Chunk(badEtnf, "ETNF", std::vector<std::uint8_t>(21, 0));
  Chunk(badEtnf, "SINF", {0, 0, 0, 1});
  Chunk(badEtnf, "END!", {});
  Chunk(badDao, "CUEX", CueChunk(10));
  // 22 + 31 bytes isn't the header plus whole 30-byte entries.
  Chunk(badDao, "DAOI", std::vector<std::uint8_t>(22 + 31, 0));
  Chunk(badDao, "SINF", {0, 0, 0, 1});
  Chunk(badDao, "END!", {});
  Chunk(noDao, "CUEX", CueChunk(10));
  Chunk(noDao, "SINF", {0, 0, 0, 1});
  Chunk(noDao, "END!", {});
  Chunk(twoSinf, "CUEX", CueChunk(10));
  Chunk(twoSinf, "DAOI", DaoChunk(1, 10));
  Chunk(twoSinf, "SINF", {0, 0, 0, 1});
  Chunk(twoSinf, "SINF", {0, 0, 0, 1});
  Chunk(twoSinf, "END!", {});
  Chunk(daoCount, "CUEX", CueChunk(10));
  // Three DAOI entries against a cue list and SINF that describe one track.
  Chunk(daoCount, "DAOI", DaoChunk(3, 10));
  Chunk(daoCount, "SINF", {0, 0, 0, 1});
  Chunk(daoCount, "END!", {});
  // The size field claims 0x7FFFFFFF bytes, while the body holds 32.
  Chunk(sizePast, "CUEX", CueChunk(10), 0x7FFFFFFF);
  Chunk(sizePast, "END!", {});
  Chunk(zeroTotal, "CUEX", CueChunk(0));
  Chunk(zeroTotal, "DAOI", DaoChunk(1, 10));
  Chunk(zeroTotal, "SINF", {0, 0, 0, 1});
  Chunk(zeroTotal, "END!", {});
  // A 20-byte CDTX placed before the good chunks; BcdTimesAndCdText accepts one of 36.
  Chunk(badCdtx, "CDTX", std::vector<std::uint8_t>(20, 0));
  badCdtx.insert(badCdtx.end(), good.begin(), good.end());

  auto footerSelf = Image(good);
  // Sets the footer offset's low 32 bits to size − 12, the footer's own first byte.
  bytes::PutBe32(&footerSelf[footerSelf.size() - 4],
                 static_cast<std::uint32_t>(footerSelf.size() - 12));
  auto footerPast = Image(good);
  // Sets a high byte of the 8-byte offset, so it points far beyond the file.
  footerPast[footerPast.size() - 5] = 0x7F;
  auto unknownFooter = Image(good);
  // Changes the first byte of the footer's id.
  unknownFooter[unknownFooter.size() - 12] = 'X';
  // A "NERO" footer with a 32-bit offset of 0 makes the whole 20 MiB before it the chunk area.
  auto farBack = std::vector<std::uint8_t>(20u << 20, 0);  // 20 MiB of data, chunks at 0
  farBack.insert(farBack.end(), {'N', 'E', 'R', 'O', 0, 0, 0, 0});

  struct Case {
    const char* name;
    std::vector<std::uint8_t> file;
    std::wstring text;
  } cases[] = {
      {"11 bytes", std::vector<std::uint8_t>(11, 0), parse},
      {"unknown footer", unknownFooter, parse},
      {"footer pointing into itself", footerSelf, parse},
      {"footer pointing past the end", footerPast, parse},
      {"chunk area of 20 MiB", farBack, parse},
      {"no END!", Image(noEnd), parse},
      {"DAOI of 22 + 31 bytes", Image(badDao), parse},
      {"CDTX of 20 bytes", Image(badCdtx), parse},
      {"chunk size past the area", Image(sizePast), parse},
      {"no DAOI or DAOX", Image(noDao), parse},
      {"SINF count disagrees", Image(twoSinf), parse},
      {"DAO track count disagrees", Image(daoCount), parse},
      {"lead-out at sector 0", Image(zeroTotal), L"TotalBlocks is 0"},
      {"no lead-out entry", Image(noLeadOut), L"TotalBlocks is 0"},
      {"ETNF of 21 bytes", Image(badEtnf), parse},
      {"SINF counts more tracks than ETNF has",
       Image(etnf({{0, 0x2000, 0, 0, 0}, {0x2000, 0x2000, 0, 154, 0}}, 3)), parse},
      {"SINF counts fewer tracks than ETNF has",
       Image(etnf({{0, 0x2000, 0, 0, 0}, {0x2000, 0x2000, 0, 154, 0}}, 1)), parse},
      {"track starting inside the previous one",
       Image(etnf({{0, 0x2000, 0, 0, 0}, {0x2000, 0x2000, 0, 3, 0}}, 2)), parse},
      {"track of a mode without a sector size", Image(etnf({{0, 0x2000, 1, 0, 0}}, 1)), parse},
      {"track shorter than one sector", Image(etnf({{0, 0x7FF, 0, 0, 0}}, 1)), parse},
      {"track ending past the last address", Image(etnf({{0, 0x2000, 0, 0x7FFFFFF0, 0}}, 1)),
       parse},
      {"ETNF beside CUEX and DAOI", Image(taoWithCues), parse},
  };
  // Each case must fail with its own text and leave neither an image file nor a CD-TEXT buffer in
  // the descriptor.
  for (const auto& c : cases) {
    auto o = Try(c.file);
    EXPECT_EQ(o.result, ReadResult::kFailed) << c.name;
    EXPECT_EQ(o.text, c.text) << c.name;
    EXPECT_EQ(o.descriptor.imageFile, 0u) << c.name;
    EXPECT_EQ(o.descriptor.cdText, nullptr) << c.name;
  }
  // A file that doesn't exist fails with empty text.
  auto missing = Describe(ReadNrgImage, dir_.File("none.nrg"));
  EXPECT_EQ(missing.result, ReadResult::kFailed);
  EXPECT_EQ(missing.text, L"");
}

}  // namespace
