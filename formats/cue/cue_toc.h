#pragma once
// The raw table of contents of a cue sheet: one session, the sheet's tracks in order, each
// starting at its INDEX 01, and the lead-out at the end of the medium.
#include <cstdint>

#include "formats/cue/cue_sheet.h"
#include "mounting/descriptor.h"

// Disc types of the A0 descriptor.
inline constexpr std::uint8_t kDiscCdDaOrRom = 0x00;
inline constexpr std::uint8_t kDiscCdi = 0x10;
inline constexpr std::uint8_t kDiscCdRomXa = 0x20;

// Audio: control 0 for every track, disc type 0; also sets sectorSize 2352, sectorCount and
// mediaKind CD. False when the table cannot be made (no memory, or more tracks than its 16-bit
// length can count); the descriptor is then left without one.
bool BuildAudioToc(MountDescriptor* descriptor, const CueSheet& sheet, std::uint32_t sectorCount);

// Data: control 4 (data track) for every track and the given disc type; sets nothing else.
bool BuildDataToc(MountDescriptor* descriptor, const CueSheet& sheet, std::uint32_t sectorCount,
                  std::uint8_t discType);
