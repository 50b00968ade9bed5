#pragma once
// The reader for CloneCD images: a ".ccd" control file holding the full TOC, the ".img" sector
// file of 2352-byte sectors and an optional ".sub" sub-channel file.
#include <cstdint>
#include <string>

#include "mounting/descriptor.h"
#include "mounting/reader.h"
#include "platform/types.h"

ReadResult ReadCloneCdImage(MountDescriptor* descriptor, const wchar_t* path, void* passThrough,
                            wchar_t* reason);

// The raw TOC block of the control file, or null. Sets sessionCount, dataTracksScrambled and
// (when the file has CD-TEXT) cdText; on failure nothing stays allocated and cdText is null.
std::uint8_t* ParseCcdFile(const std::wstring& path, MountDescriptor* descriptor);

// The extent table of a multi-session image (sessions back to back in the sector file), or
// null for one session or one run. Sets the TNO byte of every 0xA2 descriptor of toc to 0.
std::uint8_t* BuildSessionExtents(platform::Handle sectorFile, std::uint8_t* toc);

// The sector of the last 0xA2 descriptor of a raw TOC, or 0 without one.
std::uint32_t LeadOutSector(const std::uint8_t* toc);

// The sector mode of the raw sector stored at offset, 0 when 32 bytes cannot be read there.
std::uint8_t ReadSectorMode(platform::Handle file, std::uint64_t offset);
