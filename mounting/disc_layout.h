#pragma once
// A disc described as sessions of table-of-contents entries, each with the position and sector
// layout of its track in the image's data file, and the two tables the driver gets from it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace disc {

// One stored track block: a raw TOC point (lead-in points or a track) and, for tracks, where
// its sectors lie in the data file.
struct TocEntry {
  // Low 3 bits: sector mode (1 audio, 2 Mode 1, 3 Mode 2, 4 Form 1, 5 Form 2, 0 no track).
  // High bits: stored parts (bit 7 sync, bit 6 sub-header, bit 5 header, bit 3 ECC).
  std::uint8_t mode = 0;
  std::uint8_t subchannel = 0;
  std::uint8_t adrControl = 0;  // ADR in the high nibble
  std::uint8_t tno = 0;
  std::uint8_t point = 0;
  std::uint8_t min = 0, sec = 0, frame = 0;
  std::uint8_t zero = 0;
  std::uint8_t pmin = 0, psec = 0, pframe = 0;
  std::uint16_t sectorSize = 0;
  std::uint32_t startSector = 0;
  std::uint64_t startOffset = 0;

  bool IsTrack() const { return (mode & 7) != 0; }
};

struct SessionEntry {
  std::int32_t start = 0;
  std::int32_t end = 0;
  std::uint16_t number = 0;
  std::uint16_t firstTrack = 0;
  std::uint16_t lastTrack = 0;
  std::vector<TocEntry> entries;

  // The session's first real track entry, or null when it has none.
  const TocEntry* FirstTrack() const;
};

struct DiscLayout {
  std::uint8_t mediaKind = 0;
  std::uint16_t sessionCount = 0;
  bool hasImageFileName = false;
  std::wstring imageFileName;
  std::vector<SessionEntry> sessions;

  std::size_t EntryCount() const;
};

// The most entries a layout may hold: their raw TOC must fit its 16-bit length field.
inline constexpr std::size_t kMaxLayoutEntries = (0xFFFF - 2) / 11;

}  // namespace disc

// The raw full TOC (heap block), or null: for a single session of a single entry, for anything
// but a CD, when the entries overflow the 16-bit length, or when memory runs out.
std::uint8_t* BuildRawToc(const disc::DiscLayout& layout);

// The extent table (heap block): one data extent per group of back-to-back sessions with gap
// extents between groups. Null when a session has no track or memory runs out.
std::uint8_t* BuildExtentTable(const disc::DiscLayout& layout);
