#pragma once
// The expanded bytes of an ISZ image: finds a position's chunk through the chunk table the
// reader built, reads the chunk's stored bytes and expands them (zeros, stored, zlib, bzip2).
// The last expanded chunk is kept, so sequential reads expand each chunk once.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/types.h"

class IszChunks {
 public:
  // The largest chunk the driver agrees to expand.
  static constexpr std::uint32_t kMaxChunkSize = 64u << 20;

  // Null (with why) when the parameters cannot describe a readable image.
  static std::unique_ptr<IszChunks> Create(platform::Handle file, std::vector<std::uint8_t> table,
                                           std::uint32_t chunkSize, std::uint32_t largestStored,
                                           std::uint64_t imageBytes, std::string* why);

  // size bytes of the expanded image from offset; false past the end or when a chunk is bad.
  bool Read(std::uint64_t offset, std::uint8_t* out, std::uint32_t size) const;

 private:
  IszChunks() = default;
  bool Expand(std::uint32_t index) const;

  platform::Handle file_ = 0;
  std::vector<std::uint8_t> table_;
  std::uint32_t chunkSize_ = 0;
  std::uint32_t largestStored_ = 0;
  std::uint64_t imageBytes_ = 0;

  mutable std::mutex mutex_;
  mutable std::int64_t cachedIndex_ = -1;
  mutable std::vector<std::uint8_t> expanded_;
  mutable std::vector<std::uint8_t> stored_;
};
