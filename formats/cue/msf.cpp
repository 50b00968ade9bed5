#include "formats/cue/msf.h"

Msf LbaToMsf(std::int32_t lba) {
  const std::int64_t a = lba < -150 ? std::int64_t{lba} + 450150 : std::int64_t{lba} + 150;
  return {static_cast<std::uint8_t>(a / 4500), static_cast<std::uint8_t>((a / 75) % 60),
          static_cast<std::uint8_t>(a % 75)};
}
