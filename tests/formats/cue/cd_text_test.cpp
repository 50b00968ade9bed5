#include "formats/cue/cd_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "mounting/pack_crc.h"
#include "platform/bytes.h"
#include "platform/memory.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds the block for a sheet and hands back its bytes, the heap block freed.
Bytes Build(const CueSheet& sheet) {
  std::size_t size = 0;
  std::uint8_t* block = BuildCdText(sheet, &size);
  if (!block) return {};
  Bytes out(block, block + size);
  platform::HeapFree(block);
  return out;
}

CueSheet AudioSheet(std::size_t tracks) {
  CueSheet s;
  s.fileType = kCueWave;
  s.tracks.resize(tracks);
  for (auto& t : s.tracks) t.mode = kCueAudio;
  return s;
}

const std::uint8_t* Pack(const Bytes& block, std::size_t index) {
  return block.data() + 4 + 18 * index;
}

TEST(BuildCdText, TheTwoTitleExampleIsByteExact) {
  CueSheet s = AudioSheet(1);
  s.title = "AB";
  s.tracks[0].title = "C";
  const Bytes expected = {
      0x00, 0x80, 0x00, 0x00,  //
      0x80, 0x00, 0x00, 0x00, 0x41, 0x42, 0x00, 0x43, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xBF, 0x40,  //
      0x81, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x24, 0xCB,  //
      0x83, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xE9, 0x01,  //
      0x8E, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xAB, 0x13,  //
      0x8F, 0x00, 0x04, 0x00, 0x00, 0x01, 0x01, 0x00, 0x01,
      0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x91, 0xDE,  //
      0x8F, 0x01, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x01, 0x03, 0x06, 0x00, 0x00, 0x00, 0x2A, 0x47,  //
      0x8F, 0x02, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x09,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x91, 0x23,
  };
  EXPECT_EQ(Build(s), expected);
}

TEST(BuildCdText, OneTrackWithoutTextsStillHasEveryGroup) {
  const Bytes b = Build(AudioSheet(1));
  ASSERT_EQ(b.size(), 130u);
  EXPECT_EQ(bytes::GetBe16(b.data()), 128);
  const std::uint8_t types[] = {0x80, 0x81, 0x83, 0x8E, 0x8F, 0x8F, 0x8F};
  for (std::size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(Pack(b, i)[0], types[i]) << i;
    EXPECT_EQ(Pack(b, i)[2], i) << "sequence numbers run over the whole block";
  }
}

TEST(BuildCdText, StringsRunAcrossPacksWithTheirCharacterPositions) {
  {
    // An 11-character disc title and its terminator fill the first pack exactly.
    CueSheet s = AudioSheet(1);
    s.title = "ABCDEFGHIJK";
    s.tracks[0].title = "T";
    const Bytes b = Build(s);
    EXPECT_EQ(std::memcmp(Pack(b, 0) + 4, "ABCDEFGHIJK", 12), 0);
    EXPECT_EQ(Pack(b, 1)[0], 0x80);
    EXPECT_EQ(Pack(b, 1)[1], 1) << "the track's title starts its own pack";
    EXPECT_EQ(Pack(b, 1)[3], 0);
    EXPECT_EQ(Pack(b, 1)[4], 'T');
  }
  {
    // A 30-character title after a 2-character one: 9 bytes in the first pack, then two more
    // packs of track 1 at character positions 9 and 15 (21, capped).
    CueSheet s = AudioSheet(1);
    s.title = "AB";
    s.tracks[0].title = "abcdefghijklmnopqrstuvwxyz0123";
    const Bytes b = Build(s);
    EXPECT_EQ(std::memcmp(Pack(b, 0) + 4, "AB\0abcdefghi", 12), 0);
    EXPECT_EQ(Pack(b, 0)[1], 0);
    EXPECT_EQ(Pack(b, 1)[1], 1);
    EXPECT_EQ(Pack(b, 1)[3], 9);
    EXPECT_EQ(std::memcmp(Pack(b, 1) + 4, "jklmnopqrstu", 12), 0);
    EXPECT_EQ(Pack(b, 2)[1], 1);
    EXPECT_EQ(Pack(b, 2)[3], 15);
    EXPECT_EQ(std::memcmp(Pack(b, 2) + 4, "vwxyz0123\0\0\0", 12), 0);
    EXPECT_EQ(Pack(b, 3)[0], 0x81);
    // Size information: three title packs.
    EXPECT_EQ(Pack(b, 6)[4 + 4], 3);
  }
}

TEST(BuildCdText, PerformersAndComposersFallBackToTheDiscs) {
  CueSheet s = AudioSheet(2);
  s.performer = "Band";
  s.composer = "Writer";
  s.catalog = "0123456789012";
  s.tracks[0].performer = "Solo";
  s.tracks[1].isrc = "ABCDE1234567";
  const Bytes b = Build(s);
  // Performer group: "Band\0Solo\0Band\0" (15 bytes, 2 packs) after one title pack.
  EXPECT_EQ(Pack(b, 1)[0], 0x81);
  EXPECT_EQ(std::memcmp(Pack(b, 1) + 4, "Band\0Solo\0Ba", 12), 0);
  EXPECT_EQ(std::memcmp(Pack(b, 2) + 4, "nd\0", 3), 0);
  EXPECT_EQ(Pack(b, 2)[1], 2);
  // Composer group: "Writer\0Writer\0Writer\0" (21 bytes, 2 packs).
  EXPECT_EQ(std::memcmp(Pack(b, 3) + 4, "Writer\0Write", 12), 0);
  // UPC/ISRC: the catalog, an empty ISRC (its terminator), then the second track's.
  EXPECT_EQ(Pack(b, 5)[0], 0x8E);
  EXPECT_EQ(std::memcmp(Pack(b, 5) + 4, "0123456789012\0", 12), 0);
  EXPECT_EQ(std::memcmp(Pack(b, 6) + 4, "2\0\0ABCDE1234", 12), 0);
  EXPECT_EQ(Pack(b, 6)[1], 0) << "the catalog continues into this pack";
  EXPECT_EQ(Pack(b, 6)[3], 12);
  EXPECT_EQ(Pack(b, 8)[0], 0x8F);
  const std::uint8_t* info = Pack(b, 8) + 4;
  EXPECT_EQ(info[2], 2) << "last track";
  EXPECT_EQ(info[4], 1);  // titles
  EXPECT_EQ(info[5], 2);  // performers
  EXPECT_EQ(info[7], 2);  // composers
  EXPECT_EQ(Pack(b, 9)[4 + 6], 3) << "UPC/ISRC packs";
  EXPECT_EQ(Pack(b, 9)[4 + 8], 10) << "last sequence number";
  for (std::size_t i = 0; i * 18 + 4 < b.size(); ++i) {
    std::uint8_t pack[18];
    std::memcpy(pack, Pack(b, i), 18);
    PackCrc(pack);
    EXPECT_EQ(std::memcmp(pack, Pack(b, i), 18), 0) << "pack " << i << " carries its CRC";
  }
}

TEST(BuildCdText, OnlyAudioSheetsGetABlock) {
  for (std::int32_t type : {kCueFileNone, kCueBinary, kCueMotorola, kCueAiff, kCueMp3}) {
    CueSheet s = AudioSheet(1);
    s.fileType = type;
    std::size_t size = 99;
    EXPECT_EQ(BuildCdText(s, &size), nullptr) << type;
    EXPECT_EQ(size, 0u);
  }
}

TEST(BuildCdText, SequenceNumbersPastTheFirst256KeepTheirLowBits) {
  // 300 tracks with 11-character titles: 301 title packs, 300 performers + 1, ...
  CueSheet s = AudioSheet(300);
  for (auto& t : s.tracks) t.title = "Track title";
  const Bytes b = Build(s);
  const std::size_t packs = (b.size() - 4) / 18;
  const std::size_t titlePacks = (12 + 300 * 12 + 11) / 12;
  const std::size_t emptyPacks = (301 + 11) / 12;
  ASSERT_EQ(packs, titlePacks + 3 * emptyPacks + 3);
  for (std::size_t i = 0; i < packs; ++i) EXPECT_EQ(Pack(b, i)[2], i & 0xFF) << i;
  EXPECT_EQ(Pack(b, 300)[1], 300 & 0xFF) << "track numbers keep their low bits too";
  const std::uint8_t* info = Pack(b, packs - 3) + 4;
  EXPECT_EQ(info[2], 300 & 0xFF);
  EXPECT_EQ(info[4], titlePacks & 0xFF);
  EXPECT_EQ(Pack(b, packs - 2)[4 + 8], (packs - 1) & 0xFF);
}

TEST(BuildCdText, ABlockBeyondItsSixteenBitLengthIsNotMade) {
  // 2000 tracks with 254-character titles need 42 000+ packs: the header cannot say so.
  CueSheet s = AudioSheet(2000);
  for (auto& t : s.tracks) t.title = std::string(254, 'x');
  std::size_t size = 99;
  EXPECT_EQ(BuildCdText(s, &size), nullptr);
}

}  // namespace
