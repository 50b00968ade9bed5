#include "mounting/cd_geometry.h"

Msf LbaToMsf(std::int32_t lba) {
  // Below -150 the address wraps into the lead-in from 100:00:00.
  constexpr std::int64_t kWrap = 100 * std::int64_t{kFramesPerMinute} + kPregapSectors;
  const std::int64_t a = lba < -std::int64_t{kPregapSectors} ? std::int64_t{lba} + kWrap
                                                             : std::int64_t{lba} + kPregapSectors;
  return {static_cast<std::uint8_t>(a / kFramesPerMinute),
          static_cast<std::uint8_t>((a / kFramesPerSecond) % 60),
          static_cast<std::uint8_t>(a % kFramesPerSecond)};
}
