#include "mounting/disc_layout.h"

#include "mounting/tables.h"
#include "platform/bytes.h"
#include "platform/memory.h"

namespace disc {

const TocEntry* SessionEntry::FirstTrack() const {
  for (const auto& e : entries)
    if (e.IsTrack()) return &e;
  return nullptr;
}

std::size_t DiscLayout::EntryCount() const {
  std::size_t n = 0;
  for (const auto& s : sessions) n += s.entries.size();
  return n;
}

}  // namespace disc

std::uint8_t* BuildRawToc(const disc::DiscLayout& layout) {
  if (layout.sessions.size() == 1 && layout.sessions[0].entries.size() == 1) return nullptr;
  if (layout.mediaKind != 1) return nullptr;
  const std::size_t n = layout.EntryCount();
  // The length field is 16 bits; a longer table cannot be described, and must not be written
  // into a block sized from a truncated length.
  if (n > disc::kMaxLayoutEntries) return nullptr;
  const auto length = static_cast<std::uint16_t>(kTocEntrySize * n + 2);
  auto* toc = static_cast<std::uint8_t*>(platform::HeapAllocZero(std::size_t{length} + 2));
  if (!toc) return nullptr;
  bytes::PutBe16(toc, length);
  toc[2] = 1;
  toc[3] = static_cast<std::uint8_t>(layout.sessionCount);
  std::uint8_t* p = toc + 4;
  std::uint8_t s = 0;
  for (const auto& session : layout.sessions) {
    ++s;
    for (const auto& e : session.entries) {
      p[0] = s;
      // Only the data-track bit of the control nibble goes to the drive.
      p[1] = static_cast<std::uint8_t>((e.adrControl & 0xF0) | (e.adrControl & 0x04));
      p[2] = 0;
      p[3] = e.point;
      p[4] = e.min;
      p[5] = e.sec;
      p[6] = e.frame;
      p[7] = e.zero;
      p[8] = e.pmin;
      p[9] = e.psec;
      p[10] = e.pframe;
      p += kTocEntrySize;
    }
  }
  return toc;
}

std::uint8_t* BuildExtentTable(const disc::DiscLayout& layout) {
  struct First {
    std::uint32_t start, end;
    std::uint64_t offset;
    std::uint8_t mode;
    std::uint16_t sectorSize;
  };
  std::vector<First> firsts;
  for (const auto& s : layout.sessions) {
    const disc::TocEntry* t = s.FirstTrack();
    if (!t) return nullptr;
    firsts.push_back({t->startSector, static_cast<std::uint32_t>(s.end), t->startOffset, t->mode,
                      t->sectorSize});
  }
  if (firsts.empty()) return nullptr;

  std::vector<Extent> extents;
  for (std::size_t i = 0; i < firsts.size();) {
    std::size_t last = i;
    while (last + 1 < firsts.size() && firsts[last + 1].start == firsts[last].end) ++last;
    const First& f = firsts[i];
    Extent data;
    data.mode = f.mode & 7;
    data.flags = static_cast<std::uint8_t>(((f.mode >> 7) & 1) | (((f.mode >> 5) & 1) << 1) |
                                           (((f.mode >> 6) & 1) << 2) | (((f.mode >> 3) & 1) << 3));
    data.firstSector = f.start;
    data.endSector = firsts[last].end;
    data.bytesPerSector = f.sectorSize;
    data.fileOffset = f.offset;
    extents.push_back(data);
    if (last + 1 < firsts.size()) {
      Extent gap;
      gap.mode = data.mode;
      gap.flags = data.flags;
      gap.firstSector = data.endSector;
      gap.endSector = firsts[last + 1].start;
      extents.push_back(gap);
    }
    i = last + 1;
  }
  if (extents.size() > 0xFFFF) return nullptr;
  std::uint8_t* table = AllocExtentTable(static_cast<std::uint16_t>(extents.size()));
  if (!table) return nullptr;
  for (std::size_t i = 0; i < extents.size(); ++i) SetExtent(table, i, extents[i]);
  return table;
}
