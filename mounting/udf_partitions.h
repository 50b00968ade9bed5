#pragma once
// Partitions of a UDF volume: logical blocks to physical ones through the partition maps, reading
// located data, the metadata file and the virtual allocation table, and the allocation area of
// a file entry.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "mounting/udf_volume.h"

bool TranslateBlock(UdfVolume& volume, LocationRecord& location, std::uint32_t* physical);
// Reads `location` into `buffer` (sized to the length rounded up to whole blocks). Returns the
// bytes read.
std::uint32_t ReadLocation(UdfVolume& volume, LocationRecord& location,
                           std::vector<std::uint8_t>& buffer);
// Reads blocks by physical address, from the preload cache when the run lies inside it.
std::uint32_t ReadPhysical(UdfVolume& volume, std::uint32_t first, std::uint32_t count,
                           std::uint8_t* buffer);
bool LoadMetadataPartition(UdfVolume& volume, UdfPartitionMap& map);
bool LoadVirtualAllocationTable(UdfVolume& volume, UdfPartitionMap& map);

// The allocation descriptor area of a file entry (tag 261) or extended file entry (tag 266)
// held in `entry` of `size` bytes. False for other tags.
struct AllocationArea {
  std::uint32_t type = 0;    // low 3 bits of the ICB tag flags
  std::uint32_t offset = 0;  // of the first descriptor in the entry
  std::uint32_t length = 0;  // of the area, cut to what the entry holds
};
bool FindAllocationArea(const std::uint8_t* entry, std::size_t size, AllocationArea* area);
