#include "mounting/memory_arena.h"

#include <cstring>

#include "platform/memory.h"

namespace {
constexpr std::size_t kMinBlock = 1024;
constexpr std::size_t kMaxBlock = std::size_t{64} << 20;
constexpr std::size_t kDefaultBlock = 4096;
constexpr std::size_t kAlign = 8;
}  // namespace

// Each block carries its link in front of its payload, in the same heap allocation.
struct MemoryArena::Block {
  Block* next;
  std::byte* Payload() { return reinterpret_cast<std::byte*>(this + 1); }
};

static_assert(sizeof(void*) <= kAlign);

MemoryArena::MemoryArena(std::size_t blockSize) {
  if (blockSize == 0) blockSize = kDefaultBlock;
  if (blockSize < kMinBlock) blockSize = kMinBlock;
  if (blockSize > kMaxBlock) blockSize = kMaxBlock;
  blockSize_ = blockSize;
  first_ = static_cast<Block*>(platform::HeapAllocZero(sizeof(Block) + blockSize_));
  current_ = first_;
}

MemoryArena::~MemoryArena() { Release(); }

void* MemoryArena::Allocate(std::size_t size) {
  if (current_ == nullptr || size >= blockSize_) return nullptr;
  // Records with 64-bit fields live here, so every piece starts on an 8-byte boundary.
  std::size_t start = (used_ + kAlign - 1) & ~(kAlign - 1);
  if (start > blockSize_ || blockSize_ - start < size) {
    auto* block = static_cast<Block*>(platform::HeapAllocZero(sizeof(Block) + blockSize_));
    if (block == nullptr) return nullptr;
    current_->next = block;
    current_ = block;
    start = 0;
  }
  used_ = start + size;
  return current_->Payload() + start;
}

void* MemoryArena::CopyAllocate(const void* source, std::size_t size) {
  void* p = Allocate(size);
  if (p != nullptr && size != 0) std::memcpy(p, source, size);
  return p;
}

void MemoryArena::Release() {
  Block* b = first_;
  while (b != nullptr) {
    Block* next = b->next;
    platform::HeapFree(b);
    b = next;
  }
  first_ = current_ = nullptr;
  used_ = 0;
}
