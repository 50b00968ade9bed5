#include "mounting/disc_layout.h"

#include <gtest/gtest.h>

#include "mounting/tables.h"
#include "platform/memory.h"

namespace {

disc::TocEntry Point(std::uint8_t point, std::uint8_t adrControl = 0x14) {
  disc::TocEntry e;
  e.adrControl = adrControl;
  e.point = point;
  e.pmin = 1;
  return e;
}

disc::TocEntry Track(std::uint8_t point, std::uint32_t start, std::uint64_t offset,
                     std::uint8_t mode = 0xAA, std::uint16_t size = 2352,
                     std::uint8_t adrControl = 0x14) {
  disc::TocEntry e = Point(point, adrControl);
  e.mode = mode;
  e.startSector = start;
  e.startOffset = offset;
  e.sectorSize = size;
  return e;
}

disc::SessionEntry Session(std::int32_t start, std::int32_t end,
                           std::vector<disc::TocEntry> entries) {
  disc::SessionEntry s;
  s.start = start;
  s.end = end;
  s.entries = std::move(entries);
  return s;
}

disc::DiscLayout Layout(std::uint8_t kind, std::vector<disc::SessionEntry> sessions) {
  disc::DiscLayout l;
  l.mediaKind = kind;
  l.sessionCount = static_cast<std::uint16_t>(sessions.size());
  l.sessions = std::move(sessions);
  return l;
}

struct Owned {
  std::uint8_t* p;
  ~Owned() { platform::HeapFree(p); }
};

TEST(BuildRawToc, CopiesThePointsAndKeepsOnlyTheDataBitOfControl) {
  const auto layout = Layout(1, {Session(-150, 9000,
                                         {Point(0xA0), Point(0xA1), Point(0xA2), Track(1, 0, 0),
                                          Track(2, 5000, 5000 * 2352, 0xA9, 2352, 0x12)})});
  Owned toc{BuildRawToc(layout)};
  ASSERT_NE(toc.p, nullptr);
  EXPECT_EQ(toc.p[0], 0x00);
  EXPECT_EQ(toc.p[1], 0x39) << "n = 5: 11 × 5 + 2";
  EXPECT_EQ(toc.p[2], 1);
  EXPECT_EQ(toc.p[3], 1);
  const auto entries = ReadRawToc(toc.p, RawTocSize(toc.p));
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[3].adrControl, 0x14);
  EXPECT_EQ(entries[4].adrControl, 0x10) << "0x12: copy permission dropped";
  EXPECT_EQ(entries[4].point, 2);
  EXPECT_EQ(entries[4].pmin, 1);
}

TEST(BuildRawToc, NoTableForOneEntryOrForDvd) {
  EXPECT_EQ(BuildRawToc(Layout(1, {Session(0, 100, {Track(1, 0, 0)})})), nullptr);
  EXPECT_EQ(BuildRawToc(Layout(2, {Session(0, 100, {Point(0xA0), Track(1, 0, 0)})})), nullptr);
  EXPECT_EQ(BuildRawToc(Layout(4, {Session(0, 100, {Point(0xA0), Track(1, 0, 0)})})), nullptr);
}

TEST(BuildRawToc, SessionsAreNumberedByPosition) {
  auto layout = Layout(1, {Session(0, 100, {Point(0xA0), Track(1, 0, 0)}),
                           Session(200, 300, {Point(0xA0), Track(2, 200, 100 * 2352)})});
  layout.sessions[1].number = 9;
  Owned toc{BuildRawToc(layout)};
  const auto entries = ReadRawToc(toc.p, RawTocSize(toc.p));
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[2].session, 2);
  EXPECT_EQ(toc.p[3], 2);
}

TEST(BuildExtentTable, GroupsBackToBackSessionsAndFillsGaps) {
  // Session 1 ends at 20000, session 2 starts at 31400: data, gap, data.
  const auto gapped =
      Layout(1, {Session(-150, 20000, {Point(0xA0), Track(1, 0, 0)}),
                 Session(31250, 40000, {Point(0xA0), Track(2, 31400, 20000ull * 2352)})});
  Owned table{BuildExtentTable(gapped)};
  ASSERT_NE(table.p, nullptr);
  ASSERT_EQ(ExtentCount(table.p), 3);
  EXPECT_EQ(GetExtent(table.p, 0), (Extent{kMode1, 0x0B, 0, 20000, 2352, 0}));
  EXPECT_EQ(GetExtent(table.p, 1), (Extent{kMode1, 0x0B, 20000, 31400, 0, 0}));
  EXPECT_EQ(GetExtent(table.p, 2), (Extent{kMode1, 0x0B, 31400, 40000, 2352, 20000ull * 2352}));

  const auto joined = Layout(1, {Session(0, 20000, {Track(1, 0, 0)}),
                                 Session(20000, 30000, {Track(2, 20000, 20000ull * 2352)})});
  Owned one{BuildExtentTable(joined)};
  ASSERT_EQ(ExtentCount(one.p), 1);
  EXPECT_EQ(GetExtent(one.p, 0), (Extent{kMode1, 0x0B, 0, 30000, 2352, 0}));
}

TEST(BuildExtentTable, FlagsComeFromTheStoredPartBits) {
  struct Case {
    std::uint8_t mode, extentMode, flags;
    std::uint16_t size;
  } cases[] = {
      {0xAA, kMode1, 0x0B, 2352},                                   // sync, header, ECC
      {0xEC, kMode2Form1, 0x0F, 2352},                              // and sub-header
      {0xA9, kModeAudio, 0x0B, 2352},  {0x02, kMode1, 0x00, 2048},  // a DVD track: user data only
      {0x4C, kMode2Form1, 0x0C, 2336},                              // sub-header and ECC
  };
  for (const auto& c : cases) {
    Owned t{BuildExtentTable(Layout(2, {Session(0, 10, {Track(1, 0, 0, c.mode, c.size)})}))};
    ASSERT_NE(t.p, nullptr);
    EXPECT_EQ(GetExtent(t.p, 0), (Extent{c.extentMode, c.flags, 0, 10, c.size, 0})) << int{c.mode};
  }
}

TEST(BuildExtentTable, EverySessionNeedsATrack) {
  EXPECT_EQ(BuildExtentTable(
                Layout(1, {Session(0, 100, {Track(1, 0, 0)}), Session(200, 300, {Point(0xA0)})})),
            nullptr);
}

}  // namespace
