// The file-system probe over a whole image. The image is sparse: the input is a list of
// { u16 block number, u16 length, bytes } written at 2048-byte blocks of an image that ends
// after the last block written, so that the volume descriptors at block 16 and the UDF
// anchors at 256 and at the end are in reach of a small input.
#include "mounting/probe.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const int fd = ::memfd_create("probe-fuzz", 0);
  if (fd < 0 || ::ftruncate(fd, 0) != 0) return 0;
  FuzzInput in(data, size);
  std::uint64_t end = 0;
  while (!in.AtEnd()) {
    const std::uint64_t block = in.U16();
    const std::vector<std::uint8_t> bytes = in.Take(in.U16() % 4097);
    const std::uint64_t at = block * 2048;
    if (!bytes.empty() && ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(at)) < 0)
      return 0;
    end = std::max(end, (block + 1) * 2048);
  }
  if (::ftruncate(fd, static_cast<off_t>(end)) != 0) return 0;
  std::uint8_t dvdVideoByte = 0;
  try {
    const std::uint8_t kind = ProbeMedium(static_cast<platform::Handle>(fd), &dvdVideoByte);
    if (kind > 4) __builtin_trap();
  } catch (...) {
    // The caller reads a throw as "unknown".
  }
  return 0;
}
