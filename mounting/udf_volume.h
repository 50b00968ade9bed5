#pragma once
// The UDF volume reader: the volume recognition scan of blocks 16 to 25 and the reader of
// ECMA-167 volumes as profiled by UDF 1.02 to 2.60, which builds the complete directory tree of
// a volume in memory.
#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

#include "mounting/memory_arena.h"
#include "mounting/udf_device.h"
#include "platform/types.h"

// Volume flags set by the recognition scan.
inline constexpr std::uint32_t kVolumeIso9660Primary = 1;
inline constexpr std::uint32_t kVolumeIso9660Supplementary = 2;
inline constexpr std::uint32_t kVolumeNsr02 = 4;
inline constexpr std::uint32_t kVolumeNsr03 = 8;

// Directories nested deeper than this below the root are kept without their contents, and a
// volume stops growing its tree after this many nodes: bounds on hostile images.
inline constexpr std::uint32_t kUdfMaxDepth = 256;
inline constexpr std::uint32_t kUdfMaxNodes = 1000000;

// Where a piece of data lies.
struct LocationRecord {
  enum Kind : std::uint16_t { kShort = 0, kLong = 1, kEmbedded = 3 };
  std::uint16_t kind = kShort;
  std::uint16_t partitionOrOffset = 0;  // partition reference, or the data's offset in the block
  std::uint32_t block = 0;              // logical block, or the entry's physical block
  std::uint32_t length = 0;             // bytes
};

struct UdfExtent {
  std::uint32_t firstBlock;  // physical
  std::uint32_t length;      // the descriptor's length field
};

struct UdfNode {
  UdfNode* firstChild;
  UdfNode* nextSibling;
  UdfNode* parent;
  bool isDirectory;
  std::uint64_t size;                 // files: information length
  LocationRecord directoryLocation;   // directories
  std::uint32_t directoryFirstBlock;  // directories: physical block of the data
  std::uint32_t extentCount;          // files
  UdfExtent* extents;                 // files, in recorded order
  char* name;                         // 8-bit characters, NUL-terminated
};

struct UdfPartitionDescriptor {
  std::uint32_t start = 0;   // physical block
  std::uint32_t length = 0;  // blocks
  std::uint16_t number = 0;
};

struct UdfPartitionMap {
  enum Kind : std::uint8_t {
    kPhysical = 0,
    kVirtual = 1,
    kSparable = 2,
    kMetadata = 3,
    kOther = 4
  };
  std::uint8_t type = 0;
  std::uint8_t kind = kPhysical;
  std::uint16_t partitionNumber = 0;
  int descriptor = -1;  // index into the partition descriptors, or none
  std::uint32_t metadataFileLocation = 0;
  // Translation of logical blocks: { block, length in blocks }. A virtual allocation table has
  // one entry per virtual block and is indexed directly.
  std::vector<UdfExtent> extents;
  bool directIndex = false;
};

struct UdfVolume {
  std::uint32_t volumeFlags = 0;
  std::unique_ptr<BlockDevice> device;
  std::unique_ptr<MemoryArena> arena;
  std::vector<std::uint8_t> largeBuffer;  // directory data
  std::vector<std::uint8_t> smallBuffer;  // entries
  std::vector<std::uint8_t> preload;      // a contiguous run of blocks, or empty
  std::uint32_t preloadFirst = 0;
  std::uint32_t preloadBlocks = 0;
  std::vector<UdfPartitionDescriptor> partitions;  // at most 2
  std::vector<UdfPartitionMap> maps;
  std::uint16_t defaultPartition = 0;
  UdfNode* root = nullptr;

  // Blocks the device holds (for bounding lengths read from the volume), and the guards of the
  // tree walk.
  std::uint64_t deviceBlocks = 0;
  std::uint32_t nodeCount = 0;
  std::uint32_t maxNodes = kUdfMaxNodes;
  std::unordered_set<std::uint64_t> visitedDirectories;
  std::uint64_t blocksRead = 0;          // every block fetched from the device
  std::uint64_t continuationBudget = 0;  // allocation extent blocks still to be followed
  // Directory data blocks still to be read. Folders of a sound volume do not overlap, so their
  // data together is never more than the image; overlapping claims of a damaged one could
  // otherwise make the walk read the image over and over.
  std::uint64_t directoryBudget = 0;
};

// Reads blocks 16 to 25 and sets the volume flags. True when an NSR02 or NSR03 descriptor was
// seen. Uses the context's device. An image that ends among those blocks is scanned as far as
// it goes: its ISO 9660 descriptors count when their volume fits in the image, UDF ones never.
bool ScanVolumeDescriptors(UdfVolume& volume);

// Opens the volume on an image handle that stays the caller's. The device reads 2048-byte
// blocks at byte offset block * 2048, or the user data of raw sectors when sectorSize is 2352.
bool OpenUdfVolume(UdfVolume& volume, platform::Handle image,
                   std::uint32_t sectorSize = kUdfBlockSize, std::uint32_t userDataOffset = 0);
// Same, on a device of the caller's making.
bool OpenUdfVolume(UdfVolume& volume, std::unique_ptr<BlockDevice> device);

// Frees the tree, buffers, caches and the device; the image handle stays open.
void ReleaseUdfVolume(UdfVolume& volume);

inline const UdfNode* UdfRoot(const UdfVolume& volume) { return volume.root; }
