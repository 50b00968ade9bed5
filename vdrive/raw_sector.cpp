#include "vdrive/raw_sector.h"

#include <array>
#include <cstring>

#include "mounting/cd_geometry.h"
#include "platform/bytes.h"

namespace {

// Arithmetic in GF(2^8) over x^8 + x^4 + x^3 + x^2 + 1, by logarithms.
struct Field {
  std::array<std::uint8_t, 512> exp{};
  std::array<std::uint8_t, 256> log{};
  constexpr Field() {
    unsigned v = 1;
    for (unsigned i = 0; i < 255; ++i) {
      exp[i] = exp[i + 255] = static_cast<std::uint8_t>(v);
      log[v] = static_cast<std::uint8_t>(i);
      v <<= 1;
      if (v & 0x100) v ^= 0x11D;
    }
  }
  constexpr std::uint8_t Mul(std::uint8_t a, std::uint8_t b) const {
    return (a == 0 || b == 0) ? 0 : exp[log[a] + log[b]];
  }
  constexpr std::uint8_t Div(std::uint8_t a, std::uint8_t b) const {
    return a == 0 ? 0 : exp[log[a] + 255 - log[b]];
  }
};
constexpr Field kField;

// The CRC table of x^32 + x^31 + x^16 + x^15 + x^4 + x^3 + x + 1, least significant bit first.
constexpr std::array<std::uint32_t, 256> MakeEdcTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int bit = 0; bit < 8; ++bit) c = (c >> 1) ^ ((c & 1) ? 0xD8018001u : 0);
    table[i] = c;
  }
  return table;
}
constexpr std::array<std::uint32_t, 256> kEdcTable = MakeEdcTable();

constexpr std::uint8_t Bcd(std::uint8_t v) {
  return static_cast<std::uint8_t>((v / 10) << 4 | v % 10);
}

// The product code counts in 16-bit words from the header (byte 12) on; each word is two
// symbols, one of each byte plane.
constexpr std::uint32_t kFirstWordByte = 12;
constexpr std::uint32_t kPParityByte = 2076;
constexpr std::uint32_t kQParityByte = 2248;

// Two parity symbols that make a codeword of length n (the parity last) check out against
// the rows (1 ... 1) and (a^(n-1) ... a 1): symbols are the first n - 2 symbols.
void TwoParity(const std::uint8_t* symbols, std::uint32_t n, std::uint8_t* p0, std::uint8_t* p1) {
  std::uint8_t s0 = 0, s1 = 0;
  for (std::uint32_t i = 0; i + 2 < n; ++i) {
    s0 ^= symbols[i];
    s1 ^= kField.Mul(symbols[i], kField.exp[n - 1 - i]);
  }
  // p0 + p1 = s0 and a*p0 + p1 = s1.
  *p0 =
      kField.Div(static_cast<std::uint8_t>(s0 ^ s1), static_cast<std::uint8_t>(kField.exp[1] ^ 1));
  *p1 = static_cast<std::uint8_t>(s0 ^ *p0);
}

void PutParity(std::uint8_t* sector) {
  std::uint8_t symbols[45];
  for (std::uint32_t plane = 0; plane < 2; ++plane) {
    // P: 43 columns of 24 words.
    for (std::uint32_t column = 0; column < 43; ++column) {
      for (std::uint32_t row = 0; row < 24; ++row)
        symbols[row] = sector[kFirstWordByte + 2 * (43 * row + column) + plane];
      TwoParity(symbols, 26, &sector[kPParityByte + 2 * column + plane],
                &sector[kPParityByte + 86 + 2 * column + plane]);
    }
    // Q: 26 diagonals of 43 words, over the P parity too.
    for (std::uint32_t diagonal = 0; diagonal < 26; ++diagonal) {
      for (std::uint32_t step = 0; step < 43; ++step)
        symbols[step] = sector[kFirstWordByte + 2 * ((44 * step + 43 * diagonal) % 1118) + plane];
      TwoParity(symbols, 45, &sector[kQParityByte + 2 * diagonal + plane],
                &sector[kQParityByte + 52 + 2 * diagonal + plane]);
    }
  }
}

}  // namespace

std::uint32_t SectorEdc(const std::uint8_t* data, std::uint32_t size) {
  std::uint32_t crc = 0;
  for (std::uint32_t i = 0; i < size; ++i) crc = (crc >> 8) ^ kEdcTable[(crc ^ data[i]) & 0xFF];
  return crc;
}

void PutSectorHead(std::uint32_t lba, std::uint8_t mode, std::uint8_t* out) {
  out[0] = 0;
  std::memset(out + 1, 0xFF, 10);
  out[11] = 0;
  const std::uint32_t address = lba + kPregapSectors;
  out[12] = Bcd(static_cast<std::uint8_t>(address / kFramesPerMinute % 100));
  out[13] = Bcd(static_cast<std::uint8_t>(address / kFramesPerSecond % 60));
  out[14] = Bcd(static_cast<std::uint8_t>(address % kFramesPerSecond));
  out[15] = mode;
}

void BuildMode1Sector(std::uint32_t lba, const std::uint8_t* user, std::uint8_t* out) {
  PutSectorHead(lba, 1, out);
  std::memcpy(out + 16, user, kUserDataSize);
  bytes::PutLe32(out + 2064, SectorEdc(out, 2064));
  std::memset(out + 2068, 0, 8);
  PutParity(out);
}

void BuildForm1Sector(std::uint32_t lba, const std::uint8_t* user, std::uint8_t* out) {
  PutSectorHead(lba, 2, out);
  static constexpr std::uint8_t kDataSubHeader[4] = {0, 0, 0x08, 0};
  std::memcpy(out + 16, kDataSubHeader, 4);
  std::memcpy(out + 20, kDataSubHeader, 4);  // the sub-header is written twice
  std::memcpy(out + 24, user, kUserDataSize);
  // The EDC covers the sub-header and the user data; the parity is computed as if the header
  // were zero, so that a Mode 2 sector's protection does not depend on its address.
  bytes::PutLe32(out + 2072, SectorEdc(out + 16, 2056));
  std::uint8_t header[4];
  std::memcpy(header, out + 12, 4);
  std::memset(out + 12, 0, 4);
  PutParity(out);
  std::memcpy(out + 12, header, 4);
}

void BuildMode2Sector(std::uint32_t lba, const std::uint8_t* body, std::uint8_t* out) {
  PutSectorHead(lba, 2, out);
  std::memcpy(out + 16, body, kMode2SectorSize);
}
