/*
 * Tests the MDS reader from two sides. Images built by fixtures::MkImage from ISO and wave files
 * are read with ReadMdsImage. The resulting MountDescriptor is checked for medium, sector size,
 * sessions, extent table and raw TOC, then mounted through the fixture driver and read back
 * against the source bytes. A second fixture writes small descriptor files byte by byte, so each
 * header check, offset bound and name path can be broken one case at a time. A standalone test
 * covers how MdfPathFor joins a data-file name onto the descriptor's path.
 */
#include "formats/mds.h"

#include <gtest/gtest.h>

#include <cstring>

#include "formats/fixtures.h"
#include "mounting/tables.h"
#include "platform/bytes.h"

namespace {

using fixtures::Describe;

// Each test gets a fresh temporary directory holding two ISOs made with xorriso; SetUp checks for
// that tool with REQUIRE_TOOLS, and iso_ and second_ hold the bytes every read-back is compared
// against.
class MdsImages : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_TOOLS("xorriso");
    iso_ = ReadWholeFile(fixtures::MakeIso(dir_, "data.iso", 120000, 3));
    second_ = ReadWholeFile(fixtures::MakeIso(dir_, "second.iso", 60000, 4));
  }
  // Counts whole 2048-byte sectors, the unit that sector numbers in descriptors and extents use;
  // integer division drops any partial trailing sector.
  std::uint32_t Sectors(const std::vector<std::uint8_t>& iso) const {
    return static_cast<std::uint32_t>(iso.size() / 2048);
  }

  TempDir dir_;
  std::vector<std::uint8_t> iso_, second_;
  fixtures::Driver driver_;
};

TEST_F(MdsImages, CdImagesOfRawSectorsMountAndReadBack) {
  // 2352-byte sectors, and 2448 with the sub-channel stored after each sector.
  for (const char* size : {"2352", "2448"}) {
    // The outer loop runs twice, once per stored stride: 2352 bytes, and 2448 bytes, which keeps
    // the sub-channel after each sector.
    SCOPED_TRACE(size);
    fixtures::MkImage(std::string("mds ") + dir_.File("cd") + " --sector " + size +
                      " data:" + dir_.File("data.iso"));
    auto o = Describe(ReadMdsImage, dir_.File("cd.mds"));
    ASSERT_EQ(o.result, ReadResult::kDone) << platform::ToUtf8(o.text);
    const MountDescriptor& d = o.descriptor;
    const std::uint32_t n = Sectors(iso_);
    EXPECT_EQ(d.imageKind, kImageMediaDescriptor);
    EXPECT_EQ(d.mediaKind, kMediaCd);
    // Both strides report 2352 here; only the extent's bytes-per-sector field carries the stored
    // stride.
    EXPECT_EQ(d.sectorSize, 2352);
    EXPECT_EQ(d.sessionCount, 1);
    EXPECT_EQ(d.sectorCount, n);
    ASSERT_NE(d.extentTable, nullptr);
    // One extent covers sectors 0 to n at file offset 0, and its stride is the loop value parsed
    // by std::stoi, so the sub-channel bytes are stepped over by stride alone.
    EXPECT_EQ(GetExtent(d.extentTable, 0),
              (Extent{kMode1, 0x0B, 0, n, static_cast<std::uint32_t>(std::stoi(size)), 0}));
    ASSERT_NE(d.rawToc, nullptr);
    const auto toc = ReadRawToc(d.rawToc, RawTocSize(d.rawToc));
    // A one-track session gives four entries (A0, A1, A2 and the track), so index 2 is A2, the
    // lead-out.
    ASSERT_EQ(toc.size(), 4u);
    EXPECT_EQ(toc[2].point, 0xA2);
    // P-MSF converts to a sector as minutes × 4500 + seconds × 75 + frames − 150; 00:02:00 is
    // sector 0, and the lead-out must land exactly at n.
    EXPECT_EQ(toc[2].pmin * 4500 + toc[2].psec * 75 + toc[2].pframe - 150, static_cast<int>(n));

    auto medium = driver_.Mount(o.descriptor);
    ASSERT_NE(medium, nullptr);
    // ReadBack returns user data only, so both strides must give back the ISO unchanged.
    EXPECT_EQ(fixtures::ReadBack(*medium, 0, n), iso_);
    std::uint8_t raw[2352];
    // The last sector read raw must start with the CD sync pattern, with its 2048 user bytes after
    // the 16 bytes of sync and header.
    ASSERT_TRUE(medium->ReadRawSector(n - 1, raw));
    EXPECT_TRUE(HasSyncPattern(raw, sizeof raw));
    EXPECT_EQ(std::memcmp(raw + 16, iso_.data() + (n - 1) * 2048, 2048), 0);
  }
}

TEST_F(MdsImages, ConvertersAgreeWithTheDataFile) {
  // Both external converters must turn the .mdf back into the source ISO, which checks the data
  // file MkImage wrote and not the reader.
  REQUIRE_TOOLS("mdf2iso", "iat");
  fixtures::MkImage("mds " + dir_.File("cd") + " data:" + dir_.File("data.iso"));
  ASSERT_EQ(RunCommand("mdf2iso '" + dir_.File("cd.mdf") + "' '" + dir_.File("a.iso") +
                       "' >/dev/null 2>&1"),
            0);
  EXPECT_EQ(ReadWholeFile(dir_.File("a.iso")), iso_);
  ASSERT_EQ(
      RunCommand("iat '" + dir_.File("cd.mdf") + "' '" + dir_.File("b.iso") + "' >/dev/null 2>&1"),
      0);
  EXPECT_EQ(ReadWholeFile(dir_.File("b.iso")), iso_);
}

TEST_F(MdsImages, DvdHasNoTocAndPlainSectors) {
  // --name stores the data file as dvd.bin, so the reader has to follow the stored name instead of
  // pairing by extension.
  fixtures::MkImage("mds " + dir_.File("dvd") +
                    " --dvd --name dvd.bin data:" + dir_.File("data.iso"));
  auto o = Describe(ReadMdsImage, dir_.File("dvd.mds"));
  ASSERT_EQ(o.result, ReadResult::kDone) << platform::ToUtf8(o.text);
  EXPECT_EQ(o.descriptor.mediaKind, kMediaDvd);
  EXPECT_EQ(o.descriptor.sectorSize, 2048);
  EXPECT_EQ(o.descriptor.rawToc, nullptr);
  ASSERT_NE(o.descriptor.extentTable, nullptr);
  EXPECT_EQ(GetExtent(o.descriptor.extentTable, 0), (Extent{kMode1, 0, 0, Sectors(iso_), 2048, 0}));
  auto medium = driver_.Mount(o.descriptor);
  ASSERT_NE(medium, nullptr);
  EXPECT_EQ(fixtures::ReadBack(*medium, 0, Sectors(iso_)), iso_);
}

TEST_F(MdsImages, TwoSessionsGiveAGapExtentAndBothSessionsInTheToc) {
  // Session 1 holds a 30-sector tone then data.iso, and session 2 holds second.iso; --utf16 stores
  // the data-file name two bytes a character.
  const std::string wave = fixtures::MakeWave(dir_, "tone.wav", 30, 660);
  fixtures::MkImage("mds " + dir_.File("two") + " --name two.data --utf16 audio:" + wave +
                    " data:" + dir_.File("data.iso") + " session data:" + dir_.File("second.iso"));
  auto o = Describe(ReadMdsImage, dir_.File("two.mds"));
  ASSERT_EQ(o.result, ReadResult::kDone) << platform::ToUtf8(o.text);
  // Session 1 ends after the 30 audio sectors and the ISO, and session 2 starts 11400 sectors
  // later; those gap sectors have no bytes in the file.
  const std::uint32_t end1 = 30 + Sectors(iso_), start2 = end1 + 11400;
  const MountDescriptor& d = o.descriptor;
  EXPECT_EQ(d.sessionCount, 2);
  EXPECT_EQ(d.sectorCount, start2 + Sectors(second_));
  ASSERT_EQ(ExtentCount(d.extentTable), 3);
  // The group takes the first track's layout: an audio track of 2352-byte sectors.
  EXPECT_EQ(GetExtent(d.extentTable, 0), (Extent{kModeAudio, 0x0B, 0, end1, 2352, 0}));
  // The gap extent has stride 0 because its sectors lie between the sessions and nothing is stored
  // for them.
  EXPECT_EQ(GetExtent(d.extentTable, 1), (Extent{kModeAudio, 0x0B, end1, start2, 0, 0}));
  // Session 2 follows session 1 directly in the data file, so its file offset is end1 × 2352 even
  // though its first sector number is start2.
  EXPECT_EQ(GetExtent(d.extentTable, 2),
            (Extent{kMode1, 0x0B, start2, d.sectorCount, 2352, std::uint64_t{end1} * 2352}));
  const auto toc = ReadRawToc(d.rawToc, RawTocSize(d.rawToc));
  // Nine entries: A0, A1, A2 and two tracks for session 1, then A0, A1, A2 and track 3 for session
  // 2, with no B0 or C0.
  ASSERT_EQ(toc.size(), 9u);
  EXPECT_EQ(toc[3].adrControl, 0x10) << "audio 0x12 reduced to its data bit";
  EXPECT_EQ(toc[4].adrControl, 0x14);
  EXPECT_EQ(toc[5].session, 2);
  EXPECT_EQ(toc[8].point, 3);

  auto medium = driver_.Mount(o.descriptor);
  ASSERT_NE(medium, nullptr);
  // Reading at start2 checks that session-2 sectors map past the gap back to file offset end1 ×
  // 2352.
  EXPECT_EQ(fixtures::ReadBack(*medium, start2, Sectors(second_)), second_);
  const auto pcm = fixtures::WavePcm(wave);
  std::uint8_t raw[2352];
  // Sector 7 is audio, so its raw read must equal the PCM bytes at 7 × 2352, with no sync or
  // header.
  ASSERT_TRUE(medium->ReadRawSector(7, raw));
  EXPECT_EQ(std::memcmp(raw, pcm.data() + 7 * 2352, 2352), 0);
}

TEST_F(MdsImages, MissingDataFileNamesThePathAndTheSystemCode) {
  fixtures::MkImage("mds " + dir_.File("gone") + " data:" + dir_.File("data.iso"));
  // Only the .mds remains after this, so the reader fails when it opens the data file.
  std::remove(dir_.File("gone.mdf").c_str());
  auto o = Describe(ReadMdsImage, dir_.File("gone.mds"));
  EXPECT_EQ(o.result, ReadResult::kFailed);
  EXPECT_EQ(o.text, L"Open mdf file:" + dir_.WideFile("gone.mdf") + L" failure, ErrorCode=2");
}

// A name of *.mdf swaps the descriptor's last extension, so game.old.mds becomes game.old.mdf. Any
// other name replaces the last path component, after either kind of slash. With no dot the result
// is empty and the error text is set.
TEST(MdfPathFor, JoinsNamesTheWayTheFormatMeansThem) {
  struct Case {
    const wchar_t *mds, *name, *expected, *error;
  } cases[] = {
      {L"D:\\img\\game.old.mds", L"*.mdf", L"D:\\img\\game.old.mdf", L""},
      {L"\\\\server\\share\\x.mds", L"data.mdf", L"\\\\server\\share\\data.mdf", L""},
      {L"/srv/img/x.mds", L"data.mdf", L"/srv/img/data.mdf", L""},
      {L"\\\\x.mds", L"data.mdf", L"data.mdf", L""},  // the leading pair is no separator
      {L"x.mds", L"data.mdf", L"data.mdf", L""},
      {L"/srv/img/nodot", L"*.mdf", L"", L"Invalid mdf file: /srv/img/nodot"},
  };
  for (const auto& c : cases) {
    std::wstring error;
    EXPECT_EQ(MdfPathFor(c.mds, c.name, &error), c.expected) << c.mds;
    EXPECT_EQ(error, c.error) << c.mds;
  }
  // "/srv/img/" is 9 characters, so a 255-character name makes 264, past the 260 limit; the result
  // is empty and the error carries the open-failure text.
  std::wstring error;
  const std::wstring longName(255, L'n');
  EXPECT_EQ(MdfPathFor(L"/srv/img/x.mds", longName, &error), L"");
  EXPECT_EQ(error, L"Open mdf file:/srv/img/" + longName + L" failure, ErrorCode=206")
      << "a path longer than 260 characters is refused";
}

// A small descriptor file built byte by byte: one CD session of A0 and one track named by an
// 8-bit name.
class MdsBytes : public ::testing::Test {
 protected:
  // Builds the smallest accepted file. A 0x58-byte header holds the signature, version bytes 1 and
  // 5 at 16 and 17, the session count at 20 and the session-table offset at 80. One 24-byte
  // session follows with 100 sectors at +4, two blocks at +10 and their offset at +20. Then come
  // two 80-byte blocks, A0 and a track marked 0xAA with a 2352 stride and one name entry at
  // +48/+52. Last is a 16-byte name entry pointing at the appended name.
  static std::vector<std::uint8_t> Minimal() {
    std::vector<std::uint8_t> f(0x58 + 24 + 2 * 80 + 16, 0);
    std::memcpy(f.data(), "MEDIA DESCRIPTOR", 16);
    f[16] = 1;
    f[17] = 5;
    bytes::PutLe16(&f[20], 1);
    bytes::PutLe32(&f[80], 0x58);
    std::uint8_t* s = &f[0x58];
    bytes::PutLe32(s + 4, 100);
    s[10] = 2;
    bytes::PutLe32(s + 20, 0x58 + 24);
    std::uint8_t* a0 = &f[0x58 + 24];
    a0[4] = 0xA0;
    std::uint8_t* t = a0 + 80;
    t[0] = 0xAA;
    t[2] = 0x14;
    t[4] = 1;
    bytes::PutLe16(t + 16, 2352);
    bytes::PutLe32(t + 48, 1);
    bytes::PutLe32(t + 52, 0x58 + 24 + 160);
    // Written before the name is appended, so f.size() is exactly where "min.img" and its
    // terminating zero begin.
    bytes::PutLe32(&f[0x58 + 24 + 160], static_cast<std::uint32_t>(f.size()));
    for (char c : std::string("min.img")) f.push_back(static_cast<std::uint8_t>(c));
    f.push_back(0);
    return f;
  }
  fixtures::Outcome Try(const std::vector<std::uint8_t>& f) {
    WriteWholeFile(dir_.File("t.mds"), f);
    // Each attempt also recreates min.img as 100 zero sectors of 2352 bytes, matching the
    // session's sector count.
    dir_.Write("min.img", std::string(2352 * 100, '\0'));
    return Describe(ReadMdsImage, dir_.File("t.mds"));
  }

  TempDir dir_;
};

TEST_F(MdsBytes, HeaderChecks) {
  auto ok = Try(Minimal());
  ASSERT_EQ(ok.result, ReadResult::kDone) << platform::ToUtf8(ok.text);
  EXPECT_EQ(ok.descriptor.sectorCount, 100u);
  ReleaseDescriptor(&ok.descriptor);

  struct Case {
    const char* name;
    std::size_t at;
    std::uint8_t value;
    ReadResult result;
    int mediaKind;
  } cases[] = {
      {"first eight bytes differ", 2, 'd', ReadResult::kFailed, 0},
      {"last eight bytes differ", 12, 'x', ReadResult::kFailed, 0},
      {"version 1.6", 17, 6, ReadResult::kFailed, 0},
      {"version 2.0", 16, 2, ReadResult::kFailed, 0},
      {"version 0.0", 17, 0, ReadResult::kDone, 1},
      {"medium 0x02", 18, 0x02, ReadResult::kDone, 1},
      {"medium 0x10", 18, 0x10, ReadResult::kDone, 2},
      {"medium 0x21", 18, 0x21, ReadResult::kDone, 2},
      {"medium 0x22", 18, 0x22, ReadResult::kDone, 4},
  };
  // Each case patches one byte of a fresh Minimal(). Byte 18 picks the medium: 0x02 gives kind 1,
  // 0x10 and 0x21 give 2, 0x22 gives 4. Kind 1 alone has 2352-byte sectors and a raw TOC.
  for (const auto& c : cases) {
    auto f = Minimal();
    f[c.at] = c.value;
    // Version 0.0 needs both version bytes cleared, which one table patch can't do: the table
    // clears 17 and this line clears 16.
    if (std::string(c.name) == "version 0.0") f[16] = 0;
    auto o = Try(f);
    EXPECT_EQ(o.result, c.result) << c.name;
    if (c.result == ReadResult::kFailed) {
      EXPECT_EQ(o.text, L"Failed to parse .mds") << c.name;
    }
    if (c.result == ReadResult::kDone) {
      EXPECT_EQ(o.descriptor.mediaKind, c.mediaKind) << c.name;
      EXPECT_EQ(o.descriptor.sectorSize, c.mediaKind == 1 ? 2352 : 2048) << c.name;
      EXPECT_EQ(o.descriptor.rawToc == nullptr, c.mediaKind != 1) << c.name;
    }
    ReleaseDescriptor(&o.descriptor);
  }
}

TEST_F(MdsBytes, OffsetsAndCountsOutsideTheFileAreRefused) {
  // Offset of the second 80-byte block, the track, whose name fields several cases overwrite.
  const std::size_t track = 0x58 + 24 + 80;
  struct Case {
    const char* name;
    std::size_t at;
    std::uint32_t value;
    bool byte;
    const wchar_t* text;
  } cases[] = {
      {"session table past the end", 80, 0xFFFFFF00, false, L"Failed to parse .mds"},
      {"session count beyond the file", 20, 0xFFFF, false, L"Failed to parse .mds"},
      {"track blocks past the end", 0x58 + 20, 0x7FFFFFF0, false, L"Failed to parse .mds"},
      {"more track blocks than the file holds", 0x58 + 10, 200, true, L"Failed to parse .mds"},
      {"name entries past the end", track + 52, 0xFFFFFFF0, false, L"Failed to parse .mds"},
      {"name entry count beyond the file", track + 48, 0x10000000, false, L"Failed to parse .mds"},
      {"name past the end", 0x58 + 24 + 160, 0x00FFFFFF, false, L"Failed to parse .mds"},
      {"a session without a track", track, 0x00, true, L"Failed to parse .mds"},
      {"no name at all", track + 48, 0, false, L"no .mdf file found"},
  };
  // Each case writes either one byte or a little-endian 32-bit value. All must fail and leave
  // imageFile at 0, and only a zero name count gets its own text.
  for (const auto& c : cases) {
    auto f = Minimal();
    if (c.byte)
      f[c.at] = static_cast<std::uint8_t>(c.value);
    else
      bytes::PutLe32(&f[c.at], c.value);
    auto o = Try(f);
    EXPECT_EQ(o.result, ReadResult::kFailed) << c.name;
    EXPECT_EQ(o.text, c.text) << c.name;
    EXPECT_EQ(o.descriptor.imageFile, 0u) << c.name;
  }
  // Truncated files: empty, the 16-byte signature alone, and 83 bytes, still short of the
  // 0x58-byte header.
  for (std::size_t size : {std::size_t{0}, std::size_t{16}, std::size_t{83}}) {
    auto f = Minimal();
    f.resize(size);
    EXPECT_EQ(Try(f).result, ReadResult::kFailed) << size;
  }
}

TEST_F(MdsBytes, SharedTrackBlocksCannotMultiplyWithoutBound) {
  // 65535 sessions that all point at the same 255 blocks: a few kilobytes that would describe
  // sixteen million TOC entries.
  std::vector<std::uint8_t> f(0x58 + 255 * 80 + 24 * 65535, 0);
  std::memcpy(f.data(), "MEDIA DESCRIPTOR", 16);
  bytes::PutLe16(&f[20], 0xFFFF);
  const std::uint32_t table = 0x58 + 255 * 80;
  bytes::PutLe32(&f[80], table);
  // Each of the 255 shared blocks carries the 0xAA byte that Minimal's track block has.
  for (std::uint32_t i = 0; i < 255; ++i) f[0x58 + 80 * i] = 0xAA;
  // All 65535 sessions point at the blocks at 0x58, describing 65535 × 255 = 16,711,425 entries,
  // and the reader must refuse.
  for (std::uint32_t s = 0; s < 0xFFFF; ++s) {
    f[table + 24 * s + 10] = 255;
    bytes::PutLe32(&f[table + 24 * s + 20], 0x58);
  }
  auto o = Try(f);
  EXPECT_EQ(o.result, ReadResult::kFailed);
  EXPECT_EQ(o.text, L"Failed to parse .mds");
}

TEST_F(MdsBytes, EightBitNamesAreConvertedAndUtf16NamesCopied) {
  auto f = Minimal();
  // Drops the 8 bytes of "min.img" and its zero; the name entry still points at the same offset,
  // where the new name now begins.
  f.resize(f.size() - 8);
  const std::string name = "d\xC3\xA9j\xC3\xA0.img";  // déjà.img in the code page of this system
  for (char c : name) f.push_back(static_cast<std::uint8_t>(c));
  f.push_back(0);
  WriteWholeFile(dir_.File("t.mds"), f);
  // The data file is created under the same byte string, so the read succeeds only if the name
  // from the descriptor converts back to it.
  dir_.Write(name, std::string(2352 * 100, '\0'));
  auto o = Describe(ReadMdsImage, dir_.File("t.mds"));
  EXPECT_EQ(o.result, ReadResult::kDone) << platform::ToUtf8(o.text);
  ReleaseDescriptor(&o.descriptor);
}

}  // namespace
