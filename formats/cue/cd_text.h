#pragma once
// CD-TEXT for audio cue sheets: the texts of the sheet as 18-byte packs behind a 4-byte header,
// as the drive returns them for READ TOC/PMA/ATIP in its CD-TEXT format.
#include <cstddef>
#include <cstdint>
#include <string>

#include "formats/cue/cue_sheet.h"

// Pack types.
inline constexpr std::uint8_t kPackTitle = 0x80;
inline constexpr std::uint8_t kPackPerformer = 0x81;
inline constexpr std::uint8_t kPackSongwriter = 0x82;
inline constexpr std::uint8_t kPackComposer = 0x83;
inline constexpr std::uint8_t kPackUpcIsrc = 0x8E;
inline constexpr std::uint8_t kPackSizeInfo = 0x8F;

inline constexpr std::size_t kSizeInfoSize = 36;

// Where the writer stands: the open pack (null when none) and the next free text byte in it,
// the next sequence number, and the size information counted so far.
struct PackWriter {
  std::uint8_t* nextSlot = nullptr;  // the slot the next pack opens in
  std::uint8_t* openPack = nullptr;
  std::size_t textAt = 0;  // 4 to 16 within the open pack
  std::uint32_t sequence = 0;
  std::uint8_t sizeInfo[kSizeInfoSize] = {};
};

// The block for a sheet over an audio file (fileType WAVE), or over a BINARY file that carries
// any text, zero-filled from the process heap, its size in *size; null for any other sheet or
// when memory runs out. The descriptor owns the block. Tracks carry the numbers TrackNumbers
// gives; songwriters get their packs only when the sheet names one.
std::uint8_t* BuildCdText(const CueSheet& sheet, std::size_t* size);

// Writes one string and its terminator into the packs of a group, opening packs as needed.
void WriteTextPacks(PackWriter* writer, const std::string& text, std::uint8_t type,
                    std::uint32_t track);
// Computes the CRC of the open pack, if any, and moves on to the next slot.
void ClosePack(PackWriter* writer);

// The three size-information packs, starting at slot, numbered sequence, sequence + 1, + 2.
void WriteSizeInfoPacks(const std::uint8_t* sizeInfo, std::uint8_t* slot, std::uint32_t sequence);
