// The stand-in adapter's control requests and mounts. The input is a run of requests
// { u8 code and form, u8 parameter, payload }; a mount's 112-byte descriptor comes from the
// input, its table addresses are offsets into the input (the caller's memory), and its files
// are copies of the input. After each request every mounted drive has sectors read, as the
// drive view and the command interpreter would.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "driver_channel/protocol.h"
#include "fuzz_input.h"
#include "platform/bytes.h"
#include "vdrive/virtual_adapter.h"

namespace {

class FuzzCaller final : public CallerProcess {
 public:
  FuzzCaller(const std::uint8_t* data, std::size_t size, int file)
      : data_(data), size_(size), file_(file) {}

  bool ReadMemory(std::uint64_t address, void* out, std::size_t size) override {
    if (address > size_ || size > size_ - address) return false;
    if (size) std::memcpy(out, data_ + address, size);
    return true;
  }
  platform::Handle DuplicateHandle(std::uint64_t handle) override {
    if (handle == 0xFFFFFFFFFFFFFFFFull || file_ < 0) return platform::kInvalidHandle;
    const int copy = ::dup(file_);
    return copy < 0 ? platform::kInvalidHandle : static_cast<platform::Handle>(copy);
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  int file_;
};

void ReadSectors(const Medium& medium, std::uint32_t extra) {
  const std::uint32_t count = medium.SectorCount();
  std::uint8_t sector[2352];
  for (std::uint32_t lba : {0u, 1u, 16u, count - 1, count, extra}) {
    medium.ReadWholeSector(lba, sector);
    medium.ReadUserData(lba, sector);
    medium.IsAudioSector(lba);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const int image = ::memfd_create("adapter-fuzz", 0);
  if (image < 0 || ::ftruncate(image, 0) != 0 ||
      (size && ::pwrite(image, data, size, 0) != static_cast<ssize_t>(size)))
    return 0;
  FuzzCaller caller(data, size, image);
  VirtualAdapter adapter(2);
  FuzzInput in(data, size);
  for (int requests = 0; requests < 16 && !in.AtEnd(); ++requests) {
    const std::uint8_t op = in.Byte();
    const std::uint32_t code = op & 15;
    // The size the code needs, or (bit 4) one from the input; (bit 5) a broken magic.
    std::uint32_t requestSize = code == 5                 ? std::uint32_t{kMountRequestSize}
                                : code == 3 || code == 4  ? kLongRequestSize
                                : code == 1 || code == 10 ? kShortRequestSize
                                                          : kBareRequestSize;
    if (op & 0x10) requestSize = in.Byte() % (std::uint32_t{kMountRequestSize} + 1);
    std::vector<std::uint8_t> buffer(std::max(requestSize, kControlHeaderSize), 0);
    EncodeControlHeader(
        {op & 0x20 ? in.U32() : kControlMagic, code,
         requestSize >= kControlHeaderSize ? requestSize - kControlHeaderSize : 0, in.Byte()},
        buffer.data());
    const std::vector<std::uint8_t> payload = in.Take(buffer.size() - kControlHeaderSize);
    std::copy(payload.begin(), payload.end(), buffer.begin() + kControlHeaderSize);
    const std::uint32_t ioCode = op & 0x40 ? in.U32() : kControlIoCode;
    adapter.HandleAdapterRequest(ioCode, requestSize ? buffer.data() : nullptr, requestSize,
                                 caller);
    adapter.HandleDriveRequest(op >> 7, ioCode, buffer.data(), requestSize);

    const std::uint32_t extra = in.U32();
    for (std::uint32_t drive = 0; drive < VirtualAdapter::kDriveSlots; ++drive)
      if (const auto medium = adapter.MediumIn(drive)) ReadSectors(*medium, extra);
  }
  return 0;
}
