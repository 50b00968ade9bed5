#pragma once
// MD5 (RFC 1321): the cache key of a WavPack file is the digest of its first MiB.
#include <array>
#include <cstddef>
#include <cstdint>

using Md5Digest = std::array<std::uint8_t, 16>;

class Md5 {
 public:
  Md5();
  void Update(const void* data, std::size_t size);
  Md5Digest Finish();

 private:
  void Block(const std::uint8_t* block);

  std::uint32_t state_[4];
  std::uint64_t length_ = 0;  // bytes so far
  std::uint8_t pending_[64];
  std::size_t pendingSize_ = 0;
};

Md5Digest Md5Of(const void* data, std::size_t size);
