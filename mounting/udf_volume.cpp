// Opening a UDF volume: the recognition scan, the anchor, the volume descriptor sequence and the
// file set, then the directory tree.
#include "mounting/udf_volume.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "mounting/udf_directory.h"
#include "mounting/udf_partitions.h"
#include "platform/bytes.h"
#include "platform/files.h"

namespace {

constexpr std::uint32_t kFirstRecognitionBlock = 16;
constexpr std::uint32_t kRecognitionBlocks = 10;
constexpr std::uint32_t kAnchorBlock = 256;
constexpr std::uint32_t kSequenceRun = 16;
constexpr std::size_t kMaxPartitionDescriptors = 2;
constexpr std::uint32_t kArenaBlockSize = 1u << 20;
constexpr std::size_t kLargeBufferStart = 32 * 1024;
constexpr std::size_t kSmallBufferStart = 2 * 1024;

constexpr std::uint16_t kTagPrimaryVolume = 1;
constexpr std::uint16_t kTagPartition = 5;
constexpr std::uint16_t kTagLogicalVolume = 6;
constexpr std::uint16_t kTagImplementationUse = 4;
constexpr std::uint16_t kTagUnallocatedSpace = 7;

constexpr std::size_t kMapTableOffset = 440;
constexpr std::size_t kIsoVolumeSpaceSize = 80;  // u32 of a primary or supplementary descriptor

bool IdentifierIs(const std::uint8_t* p, const char* text) {
  return std::memcmp(p, text, std::strlen(text)) == 0;
}

// The 23 characters of a partition type identifier, against a name padded with zero bytes:
// "*UDF Virtual Partition" is one character shorter than the field and must end there.
bool MapIdentifierIs(const std::uint8_t* p, const char* text) {
  constexpr std::size_t kIdentifierChars = 23;
  char padded[kIdentifierChars] = {};
  std::memcpy(padded, text, std::min(std::strlen(text), kIdentifierChars));
  return std::memcmp(p, padded, kIdentifierChars) == 0;
}

// Parses the partition maps of a logical volume descriptor block. False for maps that do not
// fit the block or cannot be walked.
bool ParseMaps(const std::uint8_t* lvd, std::vector<UdfPartitionMap>* maps) {
  const std::uint32_t count = bytes::GetLe32(lvd + 268);
  // Every map takes at least its two header bytes, so more than this cannot be in the block.
  if (count > (kUdfBlockSize - kMapTableOffset) / 2) return false;
  maps->assign(count, UdfPartitionMap{});
  std::size_t offset = kMapTableOffset;
  for (UdfPartitionMap& map : *maps) {
    if (offset + 2 > kUdfBlockSize) return false;
    const std::uint8_t* m = lvd + offset;
    const std::uint8_t length = m[1];
    if (length < 2 || offset + length > kUdfBlockSize) return false;
    map.type = m[0];
    if (map.type == 1) {
      if (length < 6) return false;
      map.kind = UdfPartitionMap::kPhysical;
      map.partitionNumber = bytes::GetLe16(m + 4);
    } else if (map.type == 2) {
      if (length < 44) return false;
      map.kind = UdfPartitionMap::kOther;
      if (MapIdentifierIs(m + 5, "*UDF Metadata Partition")) {
        map.kind = UdfPartitionMap::kMetadata;
        map.partitionNumber = bytes::GetLe16(m + 38);
        map.metadataFileLocation = bytes::GetLe32(m + 40);
      } else if (MapIdentifierIs(m + 5, "*UDF Virtual Partition")) {
        map.kind = UdfPartitionMap::kVirtual;
        map.partitionNumber = bytes::GetLe16(m + 38);
      } else if (MapIdentifierIs(m + 5, "*UDF Sparable Partition")) {
        map.kind = UdfPartitionMap::kSparable;
      }
    } else {
      map.kind = UdfPartitionMap::kOther;
    }
    offset += length;
  }
  return true;
}

// Reads as many of the recognition blocks as the device holds, in one command when all of
// them are there and block by block when the image ends among them.
std::uint32_t ReadRecognitionArea(BlockDevice& device, std::uint8_t* area) {
  if (ReadBlocks(device, kFirstRecognitionBlock, kRecognitionBlocks, area) == kRecognitionBlocks)
    return kRecognitionBlocks;
  std::uint32_t present = 0;
  while (present < kRecognitionBlocks &&
         ReadBlocks(device, kFirstRecognitionBlock + present, 1,
                    area + static_cast<std::size_t>(present) * kUdfBlockSize) == 1)
    ++present;
  return present;
}

}  // namespace

bool ScanVolumeDescriptors(UdfVolume& volume) {
  if (!volume.device) return false;
  std::vector<std::uint8_t> area(static_cast<std::size_t>(kRecognitionBlocks) * kUdfBlockSize);
  const std::uint32_t present = ReadRecognitionArea(*volume.device, area.data());
  if (present == 0) return false;
  volume.blocksRead += present;
  // A small ISO 9660 image (one short file, written without padding) ends among these blocks.
  // What it holds is still a disc when its volume fits in the blocks the file has: a volume
  // that claims more is a cut-off piece of a larger image. A UDF volume never fits, since its
  // anchor lies at block 256.
  const bool whole = present == kRecognitionBlocks;
  const std::uint32_t fileBlocks = kFirstRecognitionBlock + present;
  bool nsr = false;
  for (std::uint32_t i = 0; i < present; ++i) {
    const std::uint8_t* d = area.data() + static_cast<std::size_t>(i) * kUdfBlockSize;
    if (IdentifierIs(d + 1, "CD001")) {
      const bool fits = whole || bytes::GetLe32(d + kIsoVolumeSpaceSize) <= fileBlocks;
      if (d[0] == 1 && fits) volume.volumeFlags |= kVolumeIso9660Primary;
      if (d[0] == 2 && fits) volume.volumeFlags |= kVolumeIso9660Supplementary;
    } else if (IdentifierIs(d + 1, "NSR02") && whole) {
      volume.volumeFlags |= kVolumeNsr02;
      nsr = true;
    } else if (IdentifierIs(d + 1, "NSR03") && whole) {
      volume.volumeFlags |= kVolumeNsr03;
      nsr = true;
    }
    if (d[6] == 0) break;  // a descriptor of version 0 ends the recognition sequence
  }
  return nsr;
}

static bool ReadVolumeStructures(UdfVolume& volume, LocationRecord* rootLocation) {
  *rootLocation = LocationRecord{};
  volume.defaultPartition = 0;
  std::vector<std::uint8_t> block(kUdfBlockSize);
  if (ReadPhysical(volume, kAnchorBlock, 1, block.data()) == 0) return false;
  const std::uint32_t sequenceStart = bytes::GetLe32(block.data() + 20);
  const std::uint32_t sequenceBlocks = bytes::GetLe32(block.data() + 16) / kUdfBlockSize;

  LocationRecord fileSet;
  std::vector<std::uint8_t> run(static_cast<std::size_t>(kSequenceRun) * kUdfBlockSize);
  std::uint32_t runBlocks = 0;
  for (std::uint32_t i = 0; i < sequenceBlocks; ++i) {
    if (i % kSequenceRun == 0) {
      if (static_cast<std::uint64_t>(sequenceStart) + i > 0xFFFFFFFFu) break;
      const std::uint32_t want = std::min(kSequenceRun, sequenceBlocks - i);
      runBlocks = ReadPhysical(volume, sequenceStart + i, want, run.data());
      if (runBlocks == 0) return false;
    }
    if (i % kSequenceRun >= runBlocks) break;  // the rest of the run could not be read
    const std::uint8_t* d = run.data() + static_cast<std::size_t>(i % kSequenceRun) * kUdfBlockSize;
    const std::uint16_t tag = bytes::GetLe16(d);
    if (tag == kTagPrimaryVolume || tag == kTagImplementationUse || tag == kTagUnallocatedSpace)
      continue;
    if (tag == kTagPartition) {
      if (volume.partitions.size() < kMaxPartitionDescriptors) {
        volume.partitions.push_back(
            {bytes::GetLe32(d + 188), bytes::GetLe32(d + 192), bytes::GetLe16(d + 22)});
      }
      continue;
    }
    if (tag == kTagLogicalVolume) {
      fileSet.kind = LocationRecord::kLong;
      fileSet.length = bytes::GetLe32(d + 248) & 0x3FFFFFFFu;
      fileSet.block = bytes::GetLe32(d + 252);
      fileSet.partitionOrOffset = bytes::GetLe16(d + 256);
      volume.defaultPartition = fileSet.partitionOrOffset;
      // ECMA-167 2nd edition volumes with two maps are not readable by this profile.
      if ((volume.volumeFlags & kVolumeNsr02) && bytes::GetLe32(d + 268) == 2) return false;
      if (!ParseMaps(d, &volume.maps)) return false;
      continue;
    }
    break;  // a terminator, a pointer, or anything unknown ends the sequence
  }

  for (UdfPartitionMap& map : volume.maps) {
    for (std::size_t d = 0; d < volume.partitions.size(); ++d) {
      if (volume.partitions[d].number == map.partitionNumber) map.descriptor = static_cast<int>(d);
    }
  }
  for (UdfPartitionMap& map : volume.maps) {
    if (map.type != 2) continue;
    if (map.partitionNumber >= volume.maps.size() || volume.maps[map.partitionNumber].type != 1)
      return false;
    if (map.kind == UdfPartitionMap::kMetadata && !LoadMetadataPartition(volume, map)) return false;
    if (map.kind == UdfPartitionMap::kVirtual && !LoadVirtualAllocationTable(volume, map))
      return false;
  }

  std::vector<std::uint8_t> fileSetData(kUdfBlockSize);
  if (ReadLocation(volume, fileSet, fileSetData) == 0) return false;
  if (fileSetData.size() < kUdfBlockSize) return false;

  LocationRecord rootEntry;
  rootEntry.kind = LocationRecord::kLong;
  rootEntry.length = bytes::GetLe32(fileSetData.data() + 400) & 0x3FFFFFFFu;
  rootEntry.block = bytes::GetLe32(fileSetData.data() + 404);
  rootEntry.partitionOrOffset = bytes::GetLe16(fileSetData.data() + 408);
  const std::uint32_t got = ReadLocation(volume, rootEntry, volume.smallBuffer);
  if (got == 0) return true;  // the tree stays empty
  std::uint32_t entryBlock = 0;
  TranslateBlock(volume, rootEntry, &entryBlock);
  const std::size_t size = std::min<std::size_t>(
      (static_cast<std::size_t>(got) + kUdfBlockSize - 1) / kUdfBlockSize * kUdfBlockSize,
      volume.smallBuffer.size());
  return DirectoryLocationOf(volume, volume.smallBuffer.data(), size, entryBlock, rootLocation);
}

bool OpenUdfVolume(UdfVolume& volume, platform::Handle image, std::uint32_t sectorSize,
                   std::uint32_t userDataOffset) {
  platform::SetFilePointer(image, 0, platform::SeekOrigin::Begin);
  return OpenUdfVolume(volume,
                       std::make_unique<ImageFileDevice>(image, sectorSize, userDataOffset));
}

bool OpenUdfVolume(UdfVolume& volume, std::unique_ptr<BlockDevice> device) {
  volume.device = std::move(device);
  volume.arena = std::make_unique<MemoryArena>(kArenaBlockSize);
  if (!volume.arena->Valid()) return false;
  volume.largeBuffer.assign(kLargeBufferStart, 0);
  volume.smallBuffer.assign(kSmallBufferStart, 0);

  std::uint32_t last = 0;
  volume.deviceBlocks =
      ReadCapacity(*volume.device, &last) ? static_cast<std::uint64_t>(last) + 1 : 0;
  volume.continuationBudget = volume.deviceBlocks + 1024;
  volume.directoryBudget = volume.deviceBlocks + 1024;

  if (!ScanVolumeDescriptors(volume)) return false;
  LocationRecord rootLocation;
  if (!ReadVolumeStructures(volume, &rootLocation)) return false;

  void* memory = volume.arena->Allocate(sizeof(UdfNode));
  if (memory == nullptr) return false;
  UdfNode* root = new (memory) UdfNode{};
  root->parent = root;
  root->isDirectory = true;
  root->directoryLocation = rootLocation;
  if (rootLocation.kind == LocationRecord::kEmbedded) {
    root->directoryFirstBlock = rootLocation.block;
  } else if (rootLocation.length != 0) {
    TranslateBlock(volume, root->directoryLocation, &root->directoryFirstBlock);
  }
  root->name = static_cast<char*>(volume.arena->Allocate(1));
  if (root->name == nullptr) return false;
  volume.root = root;
  volume.nodeCount = 1;
  return ReadDirectory(volume, rootLocation, root, 0);
}

void ReleaseUdfVolume(UdfVolume& volume) {
  volume.root = nullptr;
  volume.arena.reset();
  volume.largeBuffer = {};
  volume.smallBuffer = {};
  volume.preload = {};
  volume.preloadFirst = volume.preloadBlocks = 0;
  volume.maps.clear();
  volume.partitions.clear();
  volume.visitedDirectories.clear();
  volume.nodeCount = 0;
  volume.device.reset();
}
