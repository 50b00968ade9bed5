#pragma once
// Owners for what a reader allocates or opens before it knows whether it will succeed: each
// releases its resource on every way out unless it has been handed on to the descriptor.
#include <cstddef>
#include <cstdint>

#include "platform/files.h"
#include "platform/memory.h"
#include "platform/types.h"

// A zero-filled block from the process heap.
struct HeapBlock {
  std::uint8_t* p = nullptr;
  HeapBlock() = default;
  explicit HeapBlock(std::size_t size)
      : p(static_cast<std::uint8_t*>(platform::HeapAllocZero(size))) {}
  ~HeapBlock() { platform::HeapFree(p); }
  HeapBlock(const HeapBlock&) = delete;
  HeapBlock& operator=(const HeapBlock&) = delete;
  std::uint8_t* Release() {
    std::uint8_t* out = p;
    p = nullptr;
    return out;
  }
};

// An open file handle.
struct FileHandle {
  platform::Handle h = platform::kInvalidHandle;
  FileHandle() = default;
  explicit FileHandle(platform::Handle handle) : h(handle) {}
  ~FileHandle() {
    if (platform::IsValidHandle(h)) platform::CloseHandle(h);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  bool Valid() const { return platform::IsValidHandle(h); }
  platform::Handle Release() {
    const platform::Handle out = h;
    h = platform::kInvalidHandle;
    return out;
  }
};
