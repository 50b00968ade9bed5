#pragma once
// The CRC that guards a CD-TEXT pack (and a Q sub-channel frame): CRC-16/GSM, polynomial
// 0x1021, initial value 0, no reflection, final value complemented.
#include <cstddef>
#include <cstdint>

std::uint16_t Crc16Gsm(const std::uint8_t* data, std::size_t size);

// Computes the CRC of the first 16 bytes of an 18-byte pack and stores it big-endian in bytes
// 16 and 17.
void PackCrc(std::uint8_t* pack);
