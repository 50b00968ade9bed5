#include "mounting/tables.h"

#include "platform/bytes.h"
#include "platform/memory.h"

std::size_t ExtentTableSize(std::uint16_t count) {
  return kExtentHeaderSize + kExtentEntrySize * count;
}

std::uint8_t* AllocExtentTable(std::uint16_t count) {
  auto* table = static_cast<std::uint8_t*>(platform::HeapAllocZero(ExtentTableSize(count)));
  if (table) bytes::PutLe16(table, count);
  return table;
}

void SetExtent(std::uint8_t* table, std::size_t index, const Extent& e) {
  std::uint8_t* p = table + kExtentHeaderSize + kExtentEntrySize * index;
  p[0] = e.mode;
  p[1] = e.flags;
  p[2] = p[3] = 0;
  bytes::PutLe32(p + 4, e.firstSector);
  bytes::PutLe32(p + 8, e.endSector);
  bytes::PutLe32(p + 12, e.bytesPerSector);
  bytes::PutLe64(p + 16, e.fileOffset);
}

Extent GetExtent(const std::uint8_t* table, std::size_t index) {
  const std::uint8_t* p = table + kExtentHeaderSize + kExtentEntrySize * index;
  return {p[0],
          p[1],
          bytes::GetLe32(p + 4),
          bytes::GetLe32(p + 8),
          bytes::GetLe32(p + 12),
          bytes::GetLe64(p + 16)};
}

std::uint16_t ExtentCount(const std::uint8_t* table) { return bytes::GetLe16(table); }

std::uint8_t StoredPartsFor(std::uint32_t bytesPerSector, std::uint8_t mode) {
  if (bytesPerSector == 2336) return kStoredSubHeader | kStoredEcc;
  if (bytesPerSector != 2352) return 0;
  if (mode == kMode1) return kStoredSync | kStoredHeader | kStoredEcc;
  if (mode >= kMode2Formless) return kStoredSync | kStoredHeader | kStoredSubHeader | kStoredEcc;
  return 0;
}

std::uint8_t* WriteRawToc(std::uint8_t lastSession, const std::vector<TocEntry>& entries) {
  const std::size_t length = kTocEntrySize * entries.size() + 2;
  if (length > 0xFFFF) return nullptr;
  auto* toc = static_cast<std::uint8_t*>(platform::HeapAllocZero(length + 2));
  if (!toc) return nullptr;
  bytes::PutBe16(toc, static_cast<std::uint16_t>(length));
  toc[2] = 1;
  toc[3] = lastSession;
  std::uint8_t* p = toc + 4;
  for (const auto& e : entries) {
    const std::uint8_t fields[kTocEntrySize] = {e.session, e.adrControl, e.tno,   e.point,
                                                e.min,     e.sec,        e.frame, e.zero,
                                                e.pmin,    e.psec,       e.pframe};
    for (std::size_t i = 0; i < kTocEntrySize; ++i) p[i] = fields[i];
    p += kTocEntrySize;
  }
  return toc;
}

std::size_t RawTocSize(const std::uint8_t* toc) { return bytes::GetBe16(toc) + 2u; }

std::vector<TocEntry> ReadRawToc(const std::uint8_t* toc, std::size_t size) {
  std::vector<TocEntry> entries;
  for (std::size_t at = 4; at + kTocEntrySize <= size; at += kTocEntrySize) {
    const std::uint8_t* p = toc + at;
    entries.push_back({p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9], p[10]});
  }
  return entries;
}

std::uint8_t* AllocCdTextBlock(std::size_t packCount) {
  const std::size_t size = 4 + kCdTextPackSize * packCount;
  if (size - 2 > 0xFFFF) return nullptr;
  auto* block = static_cast<std::uint8_t*>(platform::HeapAllocZero(size));
  if (block) bytes::PutBe16(block, static_cast<std::uint16_t>(size - 2));
  return block;
}

std::size_t CdTextSize(const std::uint8_t* block) { return bytes::GetBe16(block) + 2u; }

bool HasSyncPattern(const std::uint8_t* b, std::size_t size) {
  if (size < 12 || b[0] != 0 || b[11] != 0) return false;
  for (int i = 1; i <= 10; ++i)
    if (b[i] != 0xFF) return false;
  return true;
}

std::uint8_t DetectSectorMode(const std::uint8_t* sector, std::size_t size) {
  if (size < 19 || !HasSyncPattern(sector, size)) return kModeNoSync;
  if (sector[15] == 1) return kMode1;
  if (sector[15] == 2) return (sector[18] & 0x20) ? kMode2Form2 : kMode2Form1;
  return kModeNoSync;
}
