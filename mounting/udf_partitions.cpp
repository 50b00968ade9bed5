// Partitions of a UDF volume: translating logical blocks to physical ones through the partition
// maps, reading located data, and loading the metadata file and the virtual allocation table.
#include "mounting/udf_partitions.h"

#include <algorithm>
#include <cstring>

#include "platform/bytes.h"

namespace {

constexpr std::uint16_t kTagFileEntry = 261;
constexpr std::uint16_t kTagExtendedFileEntry = 266;

constexpr std::uint32_t kLengthMask = 0x3FFFFFFFu;

std::uint64_t BlocksOf(std::uint64_t bytes) { return (bytes + kUdfBlockSize - 1) / kUdfBlockSize; }

void MakeLong(UdfVolume& volume, LocationRecord& location) {
  if (location.kind == LocationRecord::kShort) {
    location.kind = LocationRecord::kLong;
    location.partitionOrOffset = volume.defaultPartition;
  }
}

const UdfPartitionDescriptor* DescriptorOf(const UdfVolume& volume, const UdfPartitionMap& map) {
  if (map.descriptor < 0 || static_cast<std::size_t>(map.descriptor) >= volume.partitions.size())
    return nullptr;
  return &volume.partitions[map.descriptor];
}

bool FitsBlockAddress(std::uint64_t block) { return block <= 0xFFFFFFFFu; }

// Physical address of logical block `logical` of a type-2 map, with the number of blocks that
// follow it contiguously within the same extent.
bool TranslateThroughExtents(const UdfVolume& volume, const UdfPartitionMap& map,
                             std::uint32_t logical, std::uint32_t* physical,
                             std::uint32_t* contiguous) {
  const UdfPartitionDescriptor* partition = DescriptorOf(volume, map);
  if (partition == nullptr) return false;
  if (map.directIndex) {
    if (logical >= map.extents.size()) return false;
    const std::uint64_t at =
        static_cast<std::uint64_t>(partition->start) + map.extents[logical].firstBlock;
    if (!FitsBlockAddress(at)) return false;
    *physical = static_cast<std::uint32_t>(at);
    *contiguous = 1;
    return true;
  }
  std::uint64_t before = 0;
  for (const UdfExtent& extent : map.extents) {
    if (logical < before + extent.length) {
      const std::uint64_t offset = logical - before;
      const std::uint64_t at =
          static_cast<std::uint64_t>(partition->start) + extent.firstBlock + offset;
      if (!FitsBlockAddress(at + (extent.length - offset) - 1)) return false;
      *physical = static_cast<std::uint32_t>(at);
      *contiguous = static_cast<std::uint32_t>(extent.length - offset);
      return true;
    }
    before += extent.length;
  }
  return false;
}

}  // namespace

bool FindAllocationArea(const std::uint8_t* entry, std::size_t size, AllocationArea* area) {
  if (size < 2) return false;
  const std::uint16_t tag = bytes::GetLe16(entry);
  std::size_t base = 0;
  std::size_t fields = 0;
  if (tag == kTagFileEntry) {
    fields = 168;
    base = 176;
  } else if (tag == kTagExtendedFileEntry) {
    fields = 208;
    base = 216;
  } else {
    return false;
  }
  if (size < base) return false;
  area->type = bytes::GetLe16(entry + 34) & 7;
  const std::uint64_t start = base + static_cast<std::uint64_t>(bytes::GetLe32(entry + fields));
  const std::uint32_t length = bytes::GetLe32(entry + fields + 4);
  if (start >= size) {
    area->offset = static_cast<std::uint32_t>(size);
    area->length = 0;
    return true;
  }
  area->offset = static_cast<std::uint32_t>(start);
  area->length = static_cast<std::uint32_t>(std::min<std::uint64_t>(length, size - start));
  return true;
}

bool TranslateBlock(UdfVolume& volume, LocationRecord& location, std::uint32_t* physical) {
  MakeLong(volume, location);
  if (location.kind == LocationRecord::kEmbedded) {
    *physical = location.block;
    return true;
  }
  if (location.kind != LocationRecord::kLong) return false;
  if (location.partitionOrOffset >= volume.maps.size()) return false;
  const UdfPartitionMap& map = volume.maps[location.partitionOrOffset];
  if (map.type == 1) {
    const UdfPartitionDescriptor* partition = DescriptorOf(volume, map);
    if (partition == nullptr) return false;
    const std::uint64_t at = static_cast<std::uint64_t>(partition->start) + location.block;
    if (!FitsBlockAddress(at)) return false;
    *physical = static_cast<std::uint32_t>(at);
    return true;
  }
  if (map.type == 2) {
    std::uint32_t contiguous = 0;
    return TranslateThroughExtents(volume, map, location.block, physical, &contiguous);
  }
  return false;
}

std::uint32_t ReadPhysical(UdfVolume& volume, std::uint32_t first, std::uint32_t count,
                           std::uint8_t* buffer) {
  if (buffer == nullptr || count == 0) return 0;
  if (volume.preloadBlocks != 0 && first >= volume.preloadFirst &&
      static_cast<std::uint64_t>(first) + count <=
          static_cast<std::uint64_t>(volume.preloadFirst) + volume.preloadBlocks) {
    std::memcpy(buffer,
                volume.preload.data() +
                    static_cast<std::size_t>(first - volume.preloadFirst) * kUdfBlockSize,
                static_cast<std::size_t>(count) * kUdfBlockSize);
    return count;
  }
  if (!volume.device) return 0;
  const std::uint32_t got = ReadBlocks(*volume.device, first, count, buffer);
  volume.blocksRead += got;
  return got;
}

std::uint32_t ReadLocation(UdfVolume& volume, LocationRecord& location,
                           std::vector<std::uint8_t>& buffer) {
  MakeLong(volume, location);
  const std::uint64_t blocks = BlocksOf(location.length);
  // Lengths come from the image: nothing longer than the image itself is worth a buffer.
  if (blocks == 0 || blocks > volume.deviceBlocks) return 0;
  const std::size_t bytes = static_cast<std::size_t>(blocks) * kUdfBlockSize;
  if (buffer.size() < bytes) buffer.resize(bytes);

  if (location.kind == LocationRecord::kEmbedded) {
    std::uint8_t entry[kUdfBlockSize];
    if (ReadPhysical(volume, location.block, 1, entry) != 1) return 0;
    const std::uint32_t offset = location.partitionOrOffset;
    if (offset >= kUdfBlockSize) return 0;
    const std::uint32_t length = std::min(location.length, kUdfBlockSize - offset);
    std::memcpy(buffer.data(), entry + offset, length);
    return length;
  }
  if (location.kind != LocationRecord::kLong) return 0;
  if (location.partitionOrOffset >= volume.maps.size()) return 0;
  const UdfPartitionMap& map = volume.maps[location.partitionOrOffset];
  const auto count = static_cast<std::uint32_t>(blocks);

  if (map.type == 1) {
    std::uint32_t physical = 0;
    if (!TranslateBlock(volume, location, &physical)) return 0;
    if (!FitsBlockAddress(static_cast<std::uint64_t>(physical) + count - 1)) return 0;
    const bool cached = volume.preloadBlocks != 0 && physical >= volume.preloadFirst &&
                        static_cast<std::uint64_t>(physical) + count <=
                            static_cast<std::uint64_t>(volume.preloadFirst) + volume.preloadBlocks;
    const std::uint32_t got = ReadPhysical(volume, physical, count, buffer.data());
    if (cached) return location.length;
    return got * kUdfBlockSize;
  }
  if (map.type == 2) {
    std::uint32_t logical = location.block;
    std::uint32_t done = 0;
    // Every round reads at least one block or ends the walk, so there are never more rounds
    // than blocks: the bound holds even if a round were to make no progress.
    for (std::uint32_t round = 0; done < count && round < count; ++round) {
      std::uint32_t physical = 0;
      std::uint32_t contiguous = 0;
      if (!TranslateThroughExtents(volume, map, logical, &physical, &contiguous)) break;
      const std::uint32_t piece = std::min(contiguous, count - done);
      if (piece == 0) break;
      const std::uint32_t got = ReadPhysical(
          volume, physical, piece, buffer.data() + static_cast<std::size_t>(done) * kUdfBlockSize);
      done += got;
      if (got < piece || logical > 0xFFFFFFFFu - piece) break;
      logical += piece;
    }
    return done * kUdfBlockSize;
  }
  return 0;
}

bool LoadMetadataPartition(UdfVolume& volume, UdfPartitionMap& map) {
  const UdfPartitionDescriptor* partition = DescriptorOf(volume, map);
  if (partition == nullptr) return false;
  const std::uint64_t entryAt =
      static_cast<std::uint64_t>(partition->start) + map.metadataFileLocation;
  if (!FitsBlockAddress(entryAt)) return false;
  std::uint8_t entry[kUdfBlockSize];
  if (ReadPhysical(volume, static_cast<std::uint32_t>(entryAt), 1, entry) != 1) return false;
  AllocationArea area;
  if (!FindAllocationArea(entry, sizeof entry, &area)) return false;
  if (area.type != 0 && area.type != 1) return false;
  const std::uint32_t step = area.type == 0 ? 8 : 16;
  std::uint64_t total = 0;
  map.extents.clear();
  for (std::uint32_t at = area.offset; at + step <= area.offset + area.length; at += step) {
    const std::uint32_t length = bytes::GetLe32(entry + at) & kLengthMask;
    const auto blocks = static_cast<std::uint32_t>(BlocksOf(length));
    map.extents.push_back({bytes::GetLe32(entry + at + 4), blocks});
    total += blocks;
  }
  if (map.extents.empty()) return true;

  // The directories and entries of such volumes are many small reads: take the whole metadata
  // file into memory once. It is taken to be contiguous from its first extent.
  const std::uint64_t first =
      static_cast<std::uint64_t>(partition->start) + map.extents.front().firstBlock;
  if (total == 0 || total > volume.deviceBlocks || !FitsBlockAddress(first + total - 1))
    return true;  // not worth a cache; reads go to the image
  std::vector<std::uint8_t> cache(static_cast<std::size_t>(total) * kUdfBlockSize);
  const std::uint32_t got = ReadPhysical(volume, static_cast<std::uint32_t>(first),
                                         static_cast<std::uint32_t>(total), cache.data());
  if (got == 0) return true;
  cache.resize(static_cast<std::size_t>(got) * kUdfBlockSize);
  volume.preload = std::move(cache);
  volume.preloadFirst = static_cast<std::uint32_t>(first);
  volume.preloadBlocks = got;
  return true;
}

bool LoadVirtualAllocationTable(UdfVolume& volume, UdfPartitionMap& map) {
  std::uint32_t last = 0;
  if (!volume.device || !ReadCapacity(*volume.device, &last) || last == 0) return false;
  std::vector<std::uint8_t> entry(kUdfBlockSize);
  if (ReadPhysical(volume, last, 1, entry.data()) != 1) return false;
  AllocationArea area;
  if (!FindAllocationArea(entry.data(), entry.size(), &area)) return false;
  const std::uint64_t informationLength = bytes::GetLe64(entry.data() + 56);

  std::vector<std::uint8_t> data;
  std::uint64_t available = 0;
  if (area.type == 0 || area.type == 1) {
    if (area.length < (area.type == 0 ? 8u : 16u)) return false;
    const std::uint8_t* ad = entry.data() + area.offset;
    LocationRecord location;
    location.length = bytes::GetLe32(ad) & kLengthMask;
    location.block = bytes::GetLe32(ad + 4);
    location.kind = LocationRecord::kLong;
    // The table lies in the partition under the virtual one: short descriptors cannot name
    // the virtual partition, whose table is what is being read.
    location.partitionOrOffset = area.type == 1 ? bytes::GetLe16(ad + 8) : map.partitionNumber;
    available = ReadLocation(volume, location, data);
  } else if (area.type == 3) {
    data.assign(entry.begin() + area.offset, entry.begin() + area.offset + area.length);
    available = area.length;
  } else {
    return false;
  }
  const std::uint64_t end = std::min<std::uint64_t>(informationLength, available);
  if (end < 2) return false;
  const std::uint16_t headerLength = bytes::GetLe16(data.data());
  if (headerLength > end) return false;
  const std::uint64_t count = (end - headerLength) / 4;
  map.extents.clear();
  map.extents.reserve(static_cast<std::size_t>(count));
  for (std::uint64_t i = 0; i < count; ++i) {
    map.extents.push_back({bytes::GetLe32(data.data() + headerLength + i * 4), 1});
  }
  map.directIndex = true;
  return true;
}
