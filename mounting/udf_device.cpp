#include "mounting/udf_device.h"

#include <string>

#include "platform/bytes.h"
#include "platform/files.h"
#include "platform/text.h"

namespace {
// The file layer underneath reads in small pieces, the way the original device did.
constexpr std::uint32_t kFilePiece = 1024;

bool ReadExactly(platform::Handle file, std::uint8_t* out, std::uint32_t size) {
  std::uint32_t done = 0;
  while (done < size) {
    const std::uint32_t piece = size - done < kFilePiece ? size - done : kFilePiece;
    std::uint32_t got = 0;
    if (!platform::ReadFile(file, out + done, piece, &got) || got == 0) return false;
    done += got;
  }
  return true;
}
}  // namespace

ImageFileDevice::ImageFileDevice(platform::Handle image, std::uint32_t sectorSize,
                                 std::uint32_t userDataOffset)
    : image_(image), sectorSize_(sectorSize), userDataOffset_(userDataOffset) {
  if (sectorSize_ < kUdfBlockSize || userDataOffset_ > sectorSize_ - kUdfBlockSize) {
    sectorSize_ = kUdfBlockSize;
    userDataOffset_ = 0;
  }
}

ImageFileDevice::~ImageFileDevice() { Close(); }

bool ImageFileDevice::Open(const char* name) {
  Close();
  // ANSI names are taken as UTF-8 here; the Windows layer converts with the ANSI code page.
  const platform::Handle h = platform::OpenFileForRead(platform::FromUtf8(name ? name : ""));
  if (!platform::IsValidHandle(h)) return false;
  image_ = h;
  ownsImage_ = true;
  return true;
}

bool ImageFileDevice::Close() {
  if (ownsImage_) platform::CloseHandle(image_);
  ownsImage_ = false;
  return true;
}

bool ImageFileDevice::ReadUserData(std::uint32_t lba, std::uint32_t blocks, std::uint8_t* out) {
  if (sectorSize_ == kUdfBlockSize) {
    const std::int64_t offset = static_cast<std::int64_t>(lba) * kUdfBlockSize;
    if (!platform::SetFilePointer(image_, offset, platform::SeekOrigin::Begin)) return false;
    return ReadExactly(image_, out, blocks * kUdfBlockSize);
  }
  for (std::uint32_t i = 0; i < blocks; ++i) {
    const std::int64_t offset =
        static_cast<std::int64_t>(lba + static_cast<std::uint64_t>(i)) * sectorSize_ +
        userDataOffset_;
    if (!platform::SetFilePointer(image_, offset, platform::SeekOrigin::Begin)) return false;
    if (!ReadExactly(image_, out + static_cast<std::size_t>(i) * kUdfBlockSize, kUdfBlockSize))
      return false;
  }
  return true;
}

bool ImageFileDevice::Execute(CommandRecord& command) {
  const std::uint8_t* cdb = command.commandBlock;
  if (cdb[0] == kScsiRead10) {
    const std::uint32_t lba = bytes::GetBe32(cdb + 2);
    const std::uint32_t blocks = bytes::GetBe16(cdb + 7);
    if (command.data == nullptr ||
        command.dataLength < static_cast<std::uint64_t>(blocks) * kUdfBlockSize)
      return false;
    return ReadUserData(lba, blocks, command.data);
  }
  if (cdb[0] == kScsiReadCapacity10) {
    if (command.data == nullptr || command.dataLength < 8) return false;
    std::uint64_t size = 0;
    if (!platform::GetFileSize(image_, &size)) size = 0;
    const std::uint32_t last = static_cast<std::uint32_t>(size / sectorSize_) - 1;
    bytes::PutBe32(command.data, last);
    bytes::PutBe32(command.data + 4, kUdfBlockSize);
    return true;
  }
  return true;  // nothing else is needed of an image file
}

std::uint32_t ReadBlocks(BlockDevice& device, std::uint32_t first, std::uint32_t count,
                         std::uint8_t* buffer) {
  if (buffer == nullptr) return 0;
  std::uint32_t done = 0;
  while (done < count) {
    const std::uint32_t piece = count - done < kMaxBlocksPerRead ? count - done : kMaxBlocksPerRead;
    const std::uint64_t lba = static_cast<std::uint64_t>(first) + done;
    if (lba + piece - 1 > 0xFFFFFFFFu) break;  // past what READ(10) can address
    CommandRecord command;
    command.commandBlock[0] = kScsiRead10;
    command.commandBlock[1] = static_cast<std::uint8_t>(device.logicalUnit << 4);
    bytes::PutBe32(command.commandBlock + 2, static_cast<std::uint32_t>(lba));
    bytes::PutBe16(command.commandBlock + 7, static_cast<std::uint16_t>(piece));
    command.data = buffer + static_cast<std::size_t>(done) * kUdfBlockSize;
    command.dataLength = piece * kUdfBlockSize;
    if (!device.Execute(command)) break;
    done += piece;
  }
  return done;
}

bool ReadCapacity(BlockDevice& device, std::uint32_t* lastBlock) {
  std::uint8_t reply[8] = {};
  CommandRecord command;
  command.commandBlock[0] = kScsiReadCapacity10;
  command.commandBlock[1] = static_cast<std::uint8_t>(device.logicalUnit << 4);
  command.data = reply;
  command.dataLength = sizeof reply;
  if (!device.Execute(command)) return false;
  std::uint32_t last = bytes::GetBe32(reply);
  if (last == 0) {
    last = 0xFFFFFFFFu;
  } else if (last == 0xFFFFFF6Au) {
    last = 0;
  }
  *lastBlock = last;
  return true;
}
