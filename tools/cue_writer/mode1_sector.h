#pragma once
// Raw 2352-byte Mode 1 sectors as a CD drive stores them: sync, header, user data, EDC, eight
// zero bytes, then the P and Q parity of the Reed-Solomon product code (ECMA-130 annex A).
#include <cstdint>

inline constexpr int kRawSector = 2352;
inline constexpr int kUserData = 2048;

// Fills out with the sector at lba (its header address is lba + 150 as BCD minutes, seconds,
// frames) carrying the 2048 bytes of data.
void EncodeMode1Sector(std::uint32_t lba, const std::uint8_t* data, std::uint8_t* out);

// The sector's error-detection code: CRC-32 (polynomial 0x8001801B, bits taken least
// significant first) over size bytes.
std::uint32_t SectorEdc(const std::uint8_t* data, int size);
