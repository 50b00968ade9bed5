// The directory tree of a UDF volume: file identifier descriptors, file entries and their
// allocation descriptors.
#include "mounting/udf_directory.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "mounting/udf_partitions.h"
#include "platform/bytes.h"

namespace {

constexpr std::uint32_t kLengthMask = 0x3FFFFFFFu;
constexpr std::uint32_t kRecordedLimit = 0x40000000u;      // below: recorded and allocated
constexpr std::uint32_t kContinuationStart = 0xC0000000u;  // from here: next extent of descriptors
constexpr std::size_t kIdentifierHeader = 38;
// Allocation extent descriptors may chain to further ones; deeper chains than this are cut.
constexpr int kMaxContinuationDepth = 1024;

constexpr std::uint8_t kCharacteristicDirectory = 0x02;
constexpr std::uint8_t kCharacteristicDeleted = 0x04;

std::size_t WholeBlocks(std::uint32_t bytes) {
  return (static_cast<std::size_t>(bytes) + kUdfBlockSize - 1) / kUdfBlockSize * kUdfBlockSize;
}

// Appends the extents of a run of short (type 0) or long (type 1) descriptors, following
// continuation extents as they come.
void CollectExtents(UdfVolume& volume, std::uint32_t type, const std::uint8_t* area,
                    std::size_t length, std::vector<UdfExtent>* extents, int depth) {
  const std::size_t step = type == 0 ? 8 : 16;
  for (std::size_t at = 0; at + step <= length; at += step) {
    const std::uint8_t* ad = area + at;
    const std::uint32_t lengthField = bytes::GetLe32(ad);
    LocationRecord location;
    location.kind = type == 0 ? LocationRecord::kShort : LocationRecord::kLong;
    location.block = bytes::GetLe32(ad + 4);
    if (type == 1) location.partitionOrOffset = bytes::GetLe16(ad + 8);
    if (lengthField < kRecordedLimit) {
      location.length = lengthField;
      std::uint32_t physical = 0;
      if (TranslateBlock(volume, location, &physical)) extents->push_back({physical, lengthField});
    } else if (lengthField >= kContinuationStart) {
      // A chain of descriptor blocks can loop: every volume gets at most as many of them as it
      // has blocks, and a chain only so deep.
      if (depth >= kMaxContinuationDepth || volume.continuationBudget == 0) continue;
      --volume.continuationBudget;
      location.length = lengthField & kLengthMask;
      std::vector<std::uint8_t> next;
      const std::uint32_t got = ReadLocation(volume, location, next);
      if (got < 24) continue;
      const std::size_t available = std::min<std::size_t>(got, next.size()) - 24;
      const std::size_t areaLength =
          std::min<std::size_t>(bytes::GetLe32(next.data() + 20), available);
      CollectExtents(volume, type, next.data() + 24, areaLength, extents, depth + 1);
    }
    // Extents allocated but not recorded, or neither, hold no data.
  }
}

}  // namespace

bool DirectoryLocationOf(UdfVolume& volume, const std::uint8_t* entry, std::size_t size,
                         std::uint32_t entryBlock, LocationRecord* location) {
  *location = LocationRecord{};
  AllocationArea area;
  if (!FindAllocationArea(entry, size, &area)) return true;
  const std::uint8_t* ad = entry + area.offset;
  switch (area.type) {
    case 0:
      if (area.length < 8) return true;
      location->kind = LocationRecord::kLong;
      location->partitionOrOffset = volume.defaultPartition;
      location->length = bytes::GetLe32(ad) & kLengthMask;
      location->block = bytes::GetLe32(ad + 4);
      return true;
    case 1:
      if (area.length < 16) return true;
      location->kind = LocationRecord::kLong;
      location->length = bytes::GetLe32(ad) & kLengthMask;
      location->block = bytes::GetLe32(ad + 4);
      location->partitionOrOffset = bytes::GetLe16(ad + 8);
      return true;
    case 3:
      // Data inside the entry's own block; an entry larger than a block keeps only what the
      // block holds.
      if (area.offset >= kUdfBlockSize) return true;
      location->kind = LocationRecord::kEmbedded;
      location->partitionOrOffset = static_cast<std::uint16_t>(area.offset);
      location->block = entryBlock;
      location->length = area.length;
      return true;
    case 2: return true;  // extended descriptors: not followed
    default: return false;
  }
}

static UdfNode* MakeNode(UdfVolume& volume, const std::uint8_t* identifier, std::size_t size) {
  if (size < kIdentifierHeader) return nullptr;
  const std::uint16_t implementationUse = bytes::GetLe16(identifier + 36);
  const std::uint8_t nameLength = identifier[19];
  if (kIdentifierHeader + implementationUse + nameLength > size) return nullptr;

  void* memory = volume.arena->Allocate(sizeof(UdfNode));
  char* name = static_cast<char*>(volume.arena->Allocate(static_cast<std::size_t>(nameLength) + 1));
  if (memory == nullptr || name == nullptr) return nullptr;
  UdfNode* node = new (memory) UdfNode{};
  node->name = name;
  node->isDirectory = (identifier[18] & kCharacteristicDirectory) != 0;

  const std::uint8_t* id = identifier + kIdentifierHeader + implementationUse;
  if (nameLength > 0) {
    if (id[0] == 16) {
      // 16-bit characters, high byte first: keep the low byte of each.
      for (std::size_t i = 1, n = 0; i + 1 < nameLength; i += 2)
        name[n++] = static_cast<char>(id[i + 1]);
    } else {
      std::memcpy(name, id + 1, nameLength - 1u);
    }
  }

  LocationRecord entryLocation;
  entryLocation.kind = LocationRecord::kLong;
  // An entry is one block; a longer claim is not read beyond it.
  entryLocation.length = std::min(bytes::GetLe32(identifier + 20) & kLengthMask, kUdfBlockSize);
  entryLocation.block = bytes::GetLe32(identifier + 24);
  entryLocation.partitionOrOffset = bytes::GetLe16(identifier + 28);
  if (entryLocation.length == 0) return node;
  const std::uint32_t got = ReadLocation(volume, entryLocation, volume.smallBuffer);
  if (got == 0) return node;
  std::uint32_t entryBlock = 0;
  TranslateBlock(volume, entryLocation, &entryBlock);
  const std::size_t entrySize = std::min(WholeBlocks(got), volume.smallBuffer.size());
  const std::uint8_t* entry = volume.smallBuffer.data();

  if (node->isDirectory) {
    if (DirectoryLocationOf(volume, entry, entrySize, entryBlock, &node->directoryLocation)) {
      if (node->directoryLocation.kind == LocationRecord::kEmbedded) {
        node->directoryFirstBlock = entryBlock;
      } else if (node->directoryLocation.length != 0) {
        TranslateBlock(volume, node->directoryLocation, &node->directoryFirstBlock);
      }
    } else {
      node->directoryLocation = LocationRecord{};
    }
    return node;
  }

  AllocationArea area;
  if (!FindAllocationArea(entry, entrySize, &area)) return node;
  node->size = bytes::GetLe64(entry + 56);
  if (area.type != 0 && area.type != 1) return node;  // embedded or extended: no extents
  std::vector<UdfExtent> extents;
  CollectExtents(volume, area.type, entry + area.offset, area.length, &extents, 0);
  if (extents.empty()) return node;
  node->extents = static_cast<UdfExtent*>(
      volume.arena->CopyAllocate(extents.data(), extents.size() * sizeof(UdfExtent)));
  if (node->extents == nullptr) return nullptr;
  node->extentCount = static_cast<std::uint32_t>(extents.size());
  return node;
}

bool ReadDirectory(UdfVolume& volume, LocationRecord location, UdfNode* parent,
                   std::uint32_t depth) {
  if (depth >= kUdfMaxDepth || location.length == 0) return true;
  // A directory whose data was read once already is a loop (or a second name for the same
  // folder): its contents are not read again.
  std::uint64_t key = 0;
  if (location.kind == LocationRecord::kEmbedded) {
    key = (std::uint64_t{1} << 62) | (static_cast<std::uint64_t>(location.block) << 16) |
          location.partitionOrOffset;
  } else {
    std::uint32_t physical = 0;
    if (!TranslateBlock(volume, location, &physical)) return true;
    key = physical;
  }
  if (!volume.visitedDirectories.insert(key).second) return true;
  const std::uint64_t blocks =
      (static_cast<std::uint64_t>(location.length) + kUdfBlockSize - 1) / kUdfBlockSize;
  if (blocks > volume.directoryBudget) return true;
  volume.directoryBudget -= blocks;

  const std::uint32_t got = ReadLocation(volume, location, volume.largeBuffer);
  const std::size_t length =
      std::min<std::size_t>({got, location.length, volume.largeBuffer.size()});
  const std::uint8_t* data = volume.largeBuffer.data();
  UdfNode* last = nullptr;
  std::size_t offset = 0;
  while (offset + kIdentifierHeader <= length && volume.nodeCount < volume.maxNodes) {
    const std::uint8_t* fid = data + offset;
    const std::size_t size = kIdentifierHeader + bytes::GetLe16(fid + 36) + fid[19];
    if (size > length - offset) break;
    if (fid[19] != 0 && (fid[18] & kCharacteristicDeleted) == 0) {
      UdfNode* node = MakeNode(volume, fid, size);
      if (node == nullptr) return false;
      ++volume.nodeCount;
      node->parent = parent;
      if (last == nullptr) {
        parent->firstChild = node;
      } else {
        last->nextSibling = node;
      }
      last = node;
    }
    offset += (size + 3) & ~std::size_t{3};
  }
  for (UdfNode* child = parent->firstChild; child != nullptr; child = child->nextSibling) {
    if (child->isDirectory && !ReadDirectory(volume, child->directoryLocation, child, depth + 1))
      return false;
  }
  return true;
}
