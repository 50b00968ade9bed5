#pragma once
// The raw table of contents of a cue sheet: one session, the sheet's tracks in order, each
// starting at its INDEX 01, and the lead-out at the end of the medium.
#include <cstdint>
#include <vector>

#include "formats/cue/cue_sheet.h"
#include "mounting/descriptor.h"

// Disc types of the A0 descriptor.
inline constexpr std::uint8_t kDiscCdDaOrRom = 0x00;
inline constexpr std::uint8_t kDiscCdi = 0x10;
inline constexpr std::uint8_t kDiscCdRomXa = 0x20;

// One track point of the table.
struct TocTrack {
  std::uint8_t number = 0;
  bool data = false;       // control 4; audio is control 0
  std::int32_t start = 0;  // sector of INDEX 01 on the disc
};

// The table for these tracks (in disc order) and the lead-out; the A0 and A1 points carry the
// first and last track's numbers. Null when the table cannot be made (no memory, or more
// tracks than its 16-bit length can count).
std::uint8_t* BuildCueToc(const std::vector<TocTrack>& tracks, std::uint32_t leadOut,
                          std::uint8_t discType);

// Audio: control 0 for every track, disc type 0, tracks at their INDEX 01; also sets
// sectorSize 2352, sectorCount and mediaKind CD. False when the table cannot be made; the
// descriptor is then left without one.
bool BuildAudioToc(MountDescriptor* descriptor, const CueSheet& sheet, std::uint32_t sectorCount);

// Tracks at their INDEX 01, control 4 for data tracks and 0 for audio ones, and the given disc
// type; sets nothing else.
bool BuildDataToc(MountDescriptor* descriptor, const CueSheet& sheet, std::uint32_t sectorCount,
                  std::uint8_t discType);
