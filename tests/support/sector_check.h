#pragma once
// An independent check of whole Mode 1 sectors, for tests: sync, BCD header, the CRC-32 error
// detection code and the syndromes of the P and Q parity of the product code. Written from the
// layout of the sector alone, bit by bit, with nothing shared with the drive's sector builder.
#include <cstdint>
#include <string>

namespace sector_check {

// CRC-16 of x^16 + x^12 + x^5 + 1, most significant bit first, from zero, inverted at the end:
// the check of CD-TEXT packs and of sub-channel Q.
inline std::uint16_t InvertedCrc16(const std::uint8_t* data, std::uint32_t size) {
  std::uint32_t remainder = 0;
  for (std::uint32_t i = 0; i < size; ++i)
    for (int bit = 7; bit >= 0; --bit) {
      const bool in = ((data[i] >> bit) & 1) != ((remainder >> 15) & 1);
      remainder = (remainder << 1) & 0xFFFF;
      if (in) remainder ^= (1u << 12) | (1u << 5) | 1u;
    }
  return static_cast<std::uint16_t>(~remainder);
}

// Multiplication in GF(2^8) modulo x^8 + x^4 + x^3 + x^2 + 1, by shifts.
inline std::uint8_t GfMul(std::uint8_t a, std::uint8_t b) {
  unsigned product = 0, x = a;
  for (unsigned y = b; y != 0; y >>= 1) {
    if (y & 1) product ^= x;
    x <<= 1;
    if (x & 0x100) x ^= 0x11D;
  }
  return static_cast<std::uint8_t>(product);
}

// The CRC of x^32 + x^31 + x^16 + x^15 + x^4 + x^3 + x + 1 over size bytes, one bit at a time,
// least significant bit of each byte first, starting from zero.
inline std::uint32_t Edc(const std::uint8_t* data, std::uint32_t size) {
  std::uint32_t reflected = 0;  // the polynomial without x^32, bit 31 - k for x^k
  for (int power : {31, 16, 15, 4, 3, 1, 0}) reflected |= 1u << (31 - power);
  std::uint32_t remainder = 0;
  for (std::uint32_t i = 0; i < size; ++i)
    for (int bit = 0; bit < 8; ++bit) {
      const bool in = ((data[i] >> bit) & 1) != ((remainder & 1) != 0);
      remainder >>= 1;
      if (in) remainder ^= reflected;
    }
  return remainder;
}

// The symbol of byte plane plane (0: low bytes) of 16-bit word index, counted from the header.
inline std::uint8_t Symbol(const std::uint8_t* sector, std::uint32_t word, std::uint32_t plane) {
  return sector[12 + 2 * word + plane];
}

// True when the n symbols of a codeword have zero syndromes: their sum, and their sum weighted
// by alpha^(n-1) ... alpha^0 (Horner's rule).
template <typename At>
bool ZeroSyndromes(std::uint32_t n, At at) {
  std::uint8_t s0 = 0, s1 = 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    s0 ^= at(i);
    s1 = static_cast<std::uint8_t>(GfMul(s1, 2) ^ at(i));
  }
  return s0 == 0 && s1 == 0;
}

// Empty when the sync and the BCD header of sector lba in mode are right.
inline std::string HeadFault(const std::uint8_t* s, std::uint32_t lba, std::uint8_t mode) {
  static const std::uint8_t kSync[12] = {0,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                         0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
  for (int i = 0; i < 12; ++i)
    if (s[i] != kSync[i]) return "sync";
  const std::uint32_t a = lba + 150;
  const unsigned m = a / 4500, sec = a / 75 % 60, f = a % 75;
  if (s[12] != ((m / 10) << 4 | m % 10) || s[13] != ((sec / 10) << 4 | sec % 10) ||
      s[14] != ((f / 10) << 4 | f % 10) || s[15] != mode)
    return "header";
  return {};
}

inline std::uint32_t Le32(const std::uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t{p[3]} << 24;
}

// Empty when the P and Q parity of the product code check out over the sector as given.
inline std::string ParityFault(const std::uint8_t* s) {
  for (std::uint32_t plane = 0; plane < 2; ++plane) {
    // P: 43 columns, each 24 words of the matrix and 2 of parity, 43 words apart.
    for (std::uint32_t col = 0; col < 43; ++col)
      if (!ZeroSyndromes(26, [&](std::uint32_t row) { return Symbol(s, 43 * row + col, plane); }))
        return "P parity";
    // Q: 26 diagonals stepping 44 words through the 1118 words, then 2 words of parity.
    for (std::uint32_t d = 0; d < 26; ++d)
      if (!ZeroSyndromes(45, [&](std::uint32_t i) {
            const std::uint32_t word = i < 43 ? (44 * i + 43 * d) % 1118 : 1118 + 26 * (i - 43) + d;
            return Symbol(s, word, plane);
          }))
        return "Q parity";
  }
  return {};
}

// Empty when the 2352 bytes are a sound Mode 1 sector at lba; otherwise the first fault found.
inline std::string Mode1SectorFault(const std::uint8_t* s, std::uint32_t lba) {
  if (auto fault = HeadFault(s, lba, 1); !fault.empty()) return fault;
  if (Edc(s, 2064) != Le32(s + 2064)) return "EDC";
  for (int i = 2068; i < 2076; ++i)
    if (s[i] != 0) return "zero bytes";
  return ParityFault(s);
}

// Empty when the 2352 bytes are a sound Mode 2 Form 1 sector at lba: the sub-header twice with
// the form bit clear, the EDC over sub-header and user data, and the parity computed with the
// header taken as zero.
inline std::string Form1SectorFault(const std::uint8_t* s, std::uint32_t lba) {
  if (auto fault = HeadFault(s, lba, 2); !fault.empty()) return fault;
  for (int i = 16; i < 20; ++i)
    if (s[i] != s[i + 4]) return "sub-header copies";
  if (s[18] & 0x20) return "form";
  if (Edc(s + 16, 2056) != Le32(s + 2072)) return "EDC";
  std::uint8_t zeroHeader[2352];
  for (int i = 0; i < 2352; ++i) zeroHeader[i] = (i >= 12 && i < 16) ? 0 : s[i];
  return ParityFault(zeroHeader);
}

}  // namespace sector_check
