#pragma once
// Block devices of 2048-byte blocks driven by SCSI command blocks, and the device over an image
// file through which the file-system probe reads plain images.
#include <cstdint>

#include "platform/types.h"

inline constexpr std::uint32_t kUdfBlockSize = 2048;
inline constexpr std::uint32_t kMaxBlocksPerRead = 32;

inline constexpr std::uint8_t kScsiReadCapacity10 = 0x25;
inline constexpr std::uint8_t kScsiRead10 = 0x28;

// One SCSI command with its data phase.
struct CommandRecord {
  std::uint8_t commandBlock[16] = {};  // big-endian fields, 10 bytes used
  std::uint8_t* data = nullptr;
  std::uint32_t dataLength = 0;
  std::uint32_t timeout = 10;
  std::uint8_t direction = 1;  // data in
  std::uint8_t commandLength = 10;
};

class BlockDevice {
 public:
  virtual ~BlockDevice() = default;
  // Opens the device by an ANSI name.
  virtual bool Open(const char* name) = 0;
  virtual bool IsMediumChanged() { return false; }
  virtual bool IsReady() { return true; }
  virtual bool Execute(CommandRecord& command) = 0;
  virtual bool IsOpen() { return true; }
  virtual bool Close() { return true; }

  std::uint8_t logicalUnit = 0;
};

// 2048-byte blocks of an image file whose handle belongs to the caller. Raw images of 2352-byte
// sectors are served through their user data: block n is the 2048 bytes at
// n * sectorSize + userDataOffset.
class ImageFileDevice : public BlockDevice {
 public:
  explicit ImageFileDevice(platform::Handle image, std::uint32_t sectorSize = kUdfBlockSize,
                           std::uint32_t userDataOffset = 0);
  ~ImageFileDevice() override;
  bool Open(const char* name) override;
  bool Execute(CommandRecord& command) override;
  bool Close() override;

 private:
  bool ReadUserData(std::uint32_t lba, std::uint32_t blocks, std::uint8_t* out);

  platform::Handle image_;
  bool ownsImage_ = false;
  std::uint32_t sectorSize_;
  std::uint32_t userDataOffset_;
};

// Reads `count` blocks from `first` in commands of at most 32 blocks; the first failing command
// ends the call. Returns the number of blocks read (0 for a null buffer).
std::uint32_t ReadBlocks(BlockDevice& device, std::uint32_t first, std::uint32_t count,
                         std::uint8_t* buffer);

// The address of the last block. A reply of 0 becomes 0xFFFFFFFF and 0xFFFFFF6A (-150) becomes 0.
bool ReadCapacity(BlockDevice& device, std::uint32_t* lastBlock);
