#pragma once
// CD geometry: sector sizes, the 75 frames of a second, the 150-sector pre-gap before sector 0,
// and sector numbers as minutes, seconds and frames (binary, not BCD).
#include <cstdint>

inline constexpr std::uint32_t kUserDataSize = 2048;     // Mode 1 and Mode 2 Form 1 user data
inline constexpr std::uint32_t kMode2SectorSize = 2336;  // a raw sector without sync and header
inline constexpr std::uint32_t kRawSectorSize = 2352;    // a whole sector, or 1/75 s of audio
inline constexpr std::uint32_t kRawSubchannelSectorSize = 2448;  // with 96 bytes of P-W
inline constexpr std::uint32_t kSubchannelSize = 96;
inline constexpr std::uint32_t kSamplesPerSector = 588;  // 16-bit stereo at 44100 Hz
inline constexpr std::uint32_t kFramesPerSecond = 75;
inline constexpr std::uint32_t kFramesPerMinute = 60 * kFramesPerSecond;
inline constexpr std::uint32_t kPregapSectors = 150;  // MSF 00:02:00 is sector 0

// Minutes, seconds and frames as a count of frames.
inline constexpr std::uint32_t MsfFrames(std::uint32_t minutes, std::uint32_t seconds,
                                         std::uint32_t frames) {
  return minutes * kFramesPerMinute + seconds * kFramesPerSecond + frames;
}

struct Msf {
  std::uint8_t minutes = 0;
  std::uint8_t seconds = 0;
  std::uint8_t frames = 0;

  bool operator==(const Msf&) const = default;
};

// Adds the 150-sector pre-gap (or 450150 below −150, wrapping into the lead-in), then splits.
Msf LbaToMsf(std::int32_t lba);
