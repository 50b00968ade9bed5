#include "mounting/tables.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/memory.h"

namespace {

TEST(ExtentTable, EntriesSitAtTheirOffsets) {
  std::uint8_t* table = AllocExtentTable(2);
  ASSERT_NE(table, nullptr);
  SetExtent(table, 1, {kMode2Form1, 0x0F, 0x01020304, 0x05060708, 2352, 0x1112131415161718ULL});
  const std::uint8_t expected[4 + 48] = {
      2,    0,    0, 0,  // count, two zero bytes
      0,    0,    0, 0, 0,    0,    0,    0,    0,    0,    0,    0,
      0,    0,    0, 0, 0,    0,    0,    0,    0,    0,    0,    0,  // entry 0
      4,    0x0F, 0, 0, 0x04, 0x03, 0x02, 0x01, 0x08, 0x07, 0x06, 0x05,
      0x30, 0x09, 0, 0, 0x18, 0x17, 0x16, 0x15, 0x14, 0x13, 0x12, 0x11};
  EXPECT_EQ(std::memcmp(table, expected, sizeof expected), 0);
  EXPECT_EQ(ExtentCount(table), 2);
  EXPECT_EQ(GetExtent(table, 1).fileOffset, 0x1112131415161718ULL);
  platform::HeapFree(table);
}

TEST(ExtentTable, StoredPartsFollowTheSectorSize) {
  EXPECT_EQ(StoredPartsFor(2352, kMode1), 0x0B);
  EXPECT_EQ(StoredPartsFor(2336, kMode2Form1), 0x0C);
  EXPECT_EQ(StoredPartsFor(2352, kMode2Form1), 0x0F);
  EXPECT_EQ(StoredPartsFor(2352, kMode2Formless), 0x0F);
  EXPECT_EQ(StoredPartsFor(2048, kMode1), 0x00);
  EXPECT_EQ(StoredPartsFor(2352, kModeAudio), 0x00);
}

TEST(RawToc, LengthCountsSessionBytesAndDescriptorsButNotItself) {
  // A0, A1, A2 and one track: 11 × 4 + 2 = 46.
  std::vector<TocEntry> entries = {
      {1, 0x14, 0, 0xA0, 0, 0, 0, 0, 1, 0, 0},
      {1, 0x14, 0, 0xA1, 0, 0, 0, 0, 1, 0, 0},
      {1, 0x14, 0, 0xA2, 0, 0, 0, 0, 0, 2, 10},
      {1, 0x14, 0, 0x01, 0, 0, 0, 0, 0, 2, 0},
  };
  std::uint8_t* toc = WriteRawToc(1, entries);
  ASSERT_NE(toc, nullptr);
  EXPECT_EQ(toc[0], 0);
  EXPECT_EQ(toc[1], 46);
  EXPECT_EQ(toc[2], 1);
  EXPECT_EQ(toc[3], 1);
  EXPECT_EQ(RawTocSize(toc), 48u);
  const std::uint8_t a2[11] = {1, 0x14, 0, 0xA2, 0, 0, 0, 0, 0, 2, 10};
  EXPECT_EQ(std::memcmp(toc + 4 + 22, a2, 11), 0);
  EXPECT_EQ(ReadRawToc(toc, RawTocSize(toc)), entries);
  platform::HeapFree(toc);
}

TEST(CdTextBlock, HeaderHoldsSizeMinusTwo) {
  std::uint8_t* block = AllocCdTextBlock(7);
  ASSERT_NE(block, nullptr);
  const std::uint8_t header[4] = {0x00, 0x80, 0x00, 0x00};  // 4 + 7 × 18 − 2 = 128
  EXPECT_EQ(std::memcmp(block, header, 4), 0);
  EXPECT_EQ(CdTextSize(block), 130u);
  platform::HeapFree(block);
}

TEST(SectorMode, FirstStoredSectorDecidesTheMode) {
  struct Case {
    const char* name;
    std::uint8_t byte15;
    std::uint8_t byte18;
    bool sync;
    int brokenSyncByte;  // -1 for an intact pattern
    std::uint8_t mode;
  };
  const Case cases[] = {
      {"mode 1", 1, 0, true, -1, kMode1},
      {"mode 2 form 1", 2, 0x00, true, -1, kMode2Form1},
      {"mode 2 form 2", 2, 0x20, true, -1, kMode2Form2},
      {"mode 2, other sub-header bits", 2, 0xDF, true, -1, kMode2Form1},
      {"mode 0", 0, 0, true, -1, kModeNoSync},
      {"mode 3", 3, 0, true, -1, kModeNoSync},
      {"audio", 1, 0, false, -1, kModeNoSync},
      {"first byte not zero", 1, 0, true, 0, kModeNoSync},
      {"a middle byte not 0xFF", 1, 0, true, 6, kModeNoSync},
      {"twelfth byte not zero", 1, 0, true, 11, kModeNoSync},
  };
  for (const auto& c : cases) {
    std::uint8_t sector[32] = {};
    if (c.sync) std::memcpy(sector, kSyncPattern, 12);
    if (c.brokenSyncByte >= 0) sector[c.brokenSyncByte] ^= 0x01;
    sector[15] = c.byte15;
    sector[18] = c.byte18;
    EXPECT_EQ(DetectSectorMode(sector, sizeof sector), c.mode) << c.name;
  }
}

}  // namespace
