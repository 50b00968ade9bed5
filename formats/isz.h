#pragma once
// The reader for ISZ images: a disc image cut into chunks, each left out, stored, or
// compressed, found through a masked table of 3-byte pointers. The driver expands the chunks.
#include <cstdint>

#include "mounting/descriptor.h"
#include "mounting/reader.h"
#include "mounting/tables.h"

ReadResult ReadIszImage(MountDescriptor* descriptor, const wchar_t* path, void* passThrough,
                        wchar_t* reason);

// The pointer table is stored XORed with the complement of "IsZ!", byte k with byte k mod 4.
inline constexpr std::uint8_t kIszPointerMask[4] = {0xB6, 0x8C, 0xA5, 0xDE};
inline constexpr std::uint32_t kIszHeaderSize = 64;
