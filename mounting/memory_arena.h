#pragma once
// A chain of zero-filled heap blocks from which many small objects are handed out and then
// freed together in one step. Used for trees and lists whose parts never die one by one.
#include <cstddef>

class MemoryArena {
 public:
  // Block size: the requested size clamped to 1 KiB .. 64 MiB; 0 asks for 4 KiB.
  explicit MemoryArena(std::size_t blockSize);
  ~MemoryArena();
  MemoryArena(const MemoryArena&) = delete;
  MemoryArena& operator=(const MemoryArena&) = delete;

  // False when the first block could not be allocated; every Allocate then fails.
  bool Valid() const { return first_ != nullptr; }
  std::size_t BlockSize() const { return blockSize_; }

  // The next `size` zero-filled bytes, aligned to 8 so that records may live there. Null when
  // `size` is the block size or more, or memory is exhausted.
  void* Allocate(std::size_t size);
  // Allocates `size` bytes and copies `source` into them.
  void* CopyAllocate(const void* source, std::size_t size);
  // Frees every block; the arena is then empty and unusable.
  void Release();

 private:
  struct Block;
  std::size_t blockSize_;
  Block* first_ = nullptr;
  Block* current_ = nullptr;
  std::size_t used_ = 0;  // bytes handed out of the current block
};
