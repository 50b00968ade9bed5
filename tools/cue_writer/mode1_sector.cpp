#include "cue_writer/mode1_sector.h"

#include <array>
#include <cstring>

namespace {

struct Tables {
  std::array<std::uint32_t, 256> edc{};
  std::array<std::uint8_t, 256> forward{};   // multiply by alpha in GF(2^8), x^8+x^4+x^3+x^2+1
  std::array<std::uint8_t, 256> backward{};  // divide by (alpha + 1)
  Tables() {
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t e = i;
      for (int k = 0; k < 8; ++k) e = (e >> 1) ^ ((e & 1) ? 0xD8018001u : 0);
      edc[i] = e;
      const std::uint32_t f = (i << 1) ^ ((i & 0x80) ? 0x11D : 0);
      forward[i] = static_cast<std::uint8_t>(f);
      backward[i ^ f] = static_cast<std::uint8_t>(i);
    }
  }
};

const Tables& T() {
  static const Tables tables;
  return tables;
}

// One parity family (P: 86 columns of 24, Q: 52 diagonals of 43) over the sector from its
// header on; writes majorCount pairs of parity bytes.
void ComputeParity(const std::uint8_t* src, int majorCount, int minorCount, int majorMult,
                   int minorInc, std::uint8_t* dest) {
  const int size = majorCount * minorCount;
  for (int major = 0; major < majorCount; ++major) {
    int index = (major >> 1) * majorMult + (major & 1);
    std::uint8_t a = 0, b = 0;
    for (int minor = 0; minor < minorCount; ++minor) {
      const std::uint8_t v = src[index];
      index += minorInc;
      if (index >= size) index -= size;
      a ^= v;
      b ^= v;
      a = T().forward[a];
    }
    a = T().backward[T().forward[a] ^ b];
    dest[major] = a;
    dest[major + majorCount] = a ^ b;
  }
}

std::uint8_t Bcd(std::uint32_t v) { return static_cast<std::uint8_t>(((v / 10) << 4) | (v % 10)); }

}  // namespace

std::uint32_t SectorEdc(const std::uint8_t* data, int size) {
  std::uint32_t edc = 0;
  for (int i = 0; i < size; ++i) edc = (edc >> 8) ^ T().edc[(edc ^ data[i]) & 0xFF];
  return edc;
}

void EncodeMode1Sector(std::uint32_t lba, const std::uint8_t* data, std::uint8_t* out) {
  std::memset(out, 0, kRawSector);
  std::memset(out + 1, 0xFF, 10);
  const std::uint32_t address = lba + 150;
  out[12] = Bcd(address / 4500);
  out[13] = Bcd(address / 75 % 60);
  out[14] = Bcd(address % 75);
  out[15] = 1;
  std::memcpy(out + 16, data, kUserData);
  const std::uint32_t edc = SectorEdc(out, 2064);
  for (int i = 0; i < 4; ++i) out[2064 + i] = static_cast<std::uint8_t>(edc >> (8 * i));
  ComputeParity(out + 12, 86, 24, 2, 86, out + 2076);
  ComputeParity(out + 12, 52, 43, 86, 88, out + 2076 + 172);
}
