#pragma once
// Whole 2352-byte sectors built from what an image stores: a Mode 1 sector from its 2048 bytes
// of user data (sync, header, EDC, the P and Q parity of the product code), a Mode 2 Form 1
// sector from its user data, a Mode 2 sector from its 2336 bytes after the header. Pure byte work.
#include <cstdint>

// The sync pattern and the BCD header of the sector at lba (address lba + 150) in mode.
void PutSectorHead(std::uint32_t lba, std::uint8_t mode, std::uint8_t* out2352);

// The CRC-32 error detection code of a sector's first size bytes.
std::uint32_t SectorEdc(const std::uint8_t* data, std::uint32_t size);

// A Mode 1 sector from its user data.
void BuildMode1Sector(std::uint32_t lba, const std::uint8_t* user2048, std::uint8_t* out2352);

// A Mode 2 Form 1 sector from its user data, with the sub-header of plain data (file 0,
// channel 0, sub-mode "data", no coding information) that writers give such sectors.
void BuildForm1Sector(std::uint32_t lba, const std::uint8_t* user2048, std::uint8_t* out2352);

// A Mode 2 sector from the 2336 bytes that follow its header.
void BuildMode2Sector(std::uint32_t lba, const std::uint8_t* body2336, std::uint8_t* out2352);
