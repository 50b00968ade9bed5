#pragma once
// Owners: a heap block, a platform handle, and a scope guard for anything else. Each releases
// its resource on every way out unless it has been handed on (to a descriptor, say).
#include <cstddef>
#include <cstdint>
#include <utility>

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

// Runs a clean-up on every way out of a scope, unless dismissed.
template <typename CleanUp>
class ScopeGuard {
 public:
  explicit ScopeGuard(CleanUp cleanUp) : cleanUp_(std::move(cleanUp)) {}
  ~ScopeGuard() {
    if (armed_) cleanUp_();
  }
  ScopeGuard(const ScopeGuard&) = delete;
  ScopeGuard& operator=(const ScopeGuard&) = delete;
  void Dismiss() { armed_ = false; }

 private:
  CleanUp cleanUp_;
  bool armed_ = true;
};
