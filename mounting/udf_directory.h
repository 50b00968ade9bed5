#pragma once
// The directory tree of a UDF volume.
#include <cstddef>
#include <cstdint>

#include "mounting/udf_volume.h"

// Reads a directory and, depth first, every directory below it. False only when node memory
// could not be had (which fails the volume); unreadable data gives empty directories.
bool ReadDirectory(UdfVolume& volume, LocationRecord location, UdfNode* parent,
                   std::uint32_t depth);

// The location described by the first descriptor of an entry's area: short, long or embedded;
// an empty location for extended descriptors or no area. False for other descriptor types.
bool DirectoryLocationOf(UdfVolume& volume, const std::uint8_t* entry, std::size_t size,
                         std::uint32_t entryBlock, LocationRecord* location);
