#pragma once
// The tables a mount descriptor points to: each one zero-filled block from the process heap.
// Writers for the readers, and the size rules the driver uses to copy them.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/bytes.h"

// --- Extent table: u16 count, two zero bytes, 24-byte entries -------------------------------

inline constexpr std::size_t kExtentHeaderSize = 4;
inline constexpr std::size_t kExtentEntrySize = 24;

// Sector modes of an extent.
enum SectorMode : std::uint8_t {
  kModeNoSync = 0,
  kModeAudio = 1,
  kMode1 = 2,
  kMode2Formless = 3,
  kMode2Form1 = 4,
  kMode2Form2 = 5,
};

// Stored-part flags of an extent.
enum StoredPart : std::uint8_t {
  kStoredSync = 0x01,
  kStoredHeader = 0x02,
  kStoredSubHeader = 0x04,
  kStoredEcc = 0x08,
};

struct Extent {
  std::uint8_t mode = 0;
  std::uint8_t flags = 0;
  std::uint32_t firstSector = 0;
  std::uint32_t endSector = 0;
  std::uint32_t bytesPerSector = 0;  // 0 for a gap between sessions
  std::uint64_t fileOffset = 0;

  bool operator==(const Extent&) const = default;
};

// A zeroed table with room for count entries; null when memory runs out.
std::uint8_t* AllocExtentTable(std::uint16_t count);
void SetExtent(std::uint8_t* table, std::size_t index, const Extent& extent);
Extent GetExtent(const std::uint8_t* table, std::size_t index);
std::uint16_t ExtentCount(const std::uint8_t* table);
std::size_t ExtentTableSize(std::uint16_t count);

// The stored-part flags that go with a stored sector size and mode.
std::uint8_t StoredPartsFor(std::uint32_t bytesPerSector, std::uint8_t mode);

// --- Raw TOC: big-endian length, first and last session, 11-byte descriptors ----------------

inline constexpr std::size_t kTocEntrySize = 11;

struct TocEntry {
  std::uint8_t session = 1;
  std::uint8_t adrControl = 0;  // ADR in the high nibble
  std::uint8_t tno = 0;
  std::uint8_t point = 0;
  std::uint8_t min = 0, sec = 0, frame = 0;
  std::uint8_t zero = 0;
  std::uint8_t pmin = 0, psec = 0, pframe = 0;

  bool operator==(const TocEntry&) const = default;
};

// A heap block holding the table; null when memory runs out or the entries don't fit the
// 16-bit length.
std::uint8_t* WriteRawToc(std::uint8_t lastSession, const std::vector<TocEntry>& entries);
std::vector<TocEntry> ReadRawToc(const std::uint8_t* toc, std::size_t size);
// Whole size of a table from its length field (length + 2).
std::size_t RawTocSize(const std::uint8_t* toc);

// --- CD-TEXT block: big-endian size − 2, two zero bytes, 18-byte packs ----------------------

inline constexpr std::size_t kCdTextPackSize = 18;

// A zeroed block for packCount packs with its header set; null when memory runs out.
std::uint8_t* AllocCdTextBlock(std::size_t packCount);
std::size_t CdTextSize(const std::uint8_t* block);

// --- Per-kind format tables ---------------------------------------------------------------

inline constexpr std::size_t kSeekEntrySize = 8;
inline constexpr std::size_t kIszChunkEntrySize = 12;

// One seek-table entry as it lies in formatTable and in cache files: 8 bytes, little-endian,
// firstSample at 0, fileOffset at 4. Tables end with the terminal entry
// {total samples, offset just past the last frame}.
struct SeekEntry {
  std::uint32_t firstSample = 0;
  std::uint32_t fileOffset = 0;
  bool operator==(const SeekEntry&) const = default;
};

// Reads entry index of a seek table block (as found in formatTable).
inline SeekEntry GetSeekEntry(const std::uint8_t* table, std::uint32_t index) {
  const std::uint8_t* p = table + std::size_t{index} * kSeekEntrySize;
  return {bytes::GetLe32(p), bytes::GetLe32(p + 4)};
}
// Writes entry index of a seek table block.
inline void PutSeekEntry(std::uint8_t* table, std::uint32_t index, const SeekEntry& entry) {
  std::uint8_t* p = table + std::size_t{index} * kSeekEntrySize;
  bytes::PutLe32(p, entry.firstSample);
  bytes::PutLe32(p + 4, entry.fileOffset);
}

// ISZ chunk types, as the top two bits of a pointer of the image and in the chunk table.
enum IszChunkType : std::uint8_t {
  kIszZero = 0,
  kIszStored = 1,
  kIszZlib = 2,
  kIszBzip2 = 3,
};

// --- First stored sector --------------------------------------------------------------------

inline constexpr std::uint8_t kSyncPattern[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                  0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

bool HasSyncPattern(const std::uint8_t* bytes, std::size_t size);

// The mode of a data track read from its first stored sector: 0 without the sync pattern,
// Mode 1 when header byte 15 is 1, Mode 2 Form 2 / Form 1 by bit 0x20 of sub-header byte 18
// when it is 2, 0 otherwise. Needs 32 bytes of the sector.
std::uint8_t DetectSectorMode(const std::uint8_t* sector, std::size_t size);
