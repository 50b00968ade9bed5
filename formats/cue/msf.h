#pragma once
// Sector numbers as minutes, seconds and frames (binary, not BCD), 75 frames a second.
#include <cstdint>

struct Msf {
  std::uint8_t minutes = 0;
  std::uint8_t seconds = 0;
  std::uint8_t frames = 0;

  bool operator==(const Msf&) const = default;
};

// Adds the 150-sector pre-gap (or 450150 below −150, wrapping into the lead-in), then splits.
Msf LbaToMsf(std::int32_t lba);
