#include "platform/memory.h"

#include "platform/win32/win.h"

namespace platform {

void* HeapAllocZero(std::size_t size) {
  return ::HeapAlloc(::GetProcessHeap(), HEAP_ZERO_MEMORY, size);
}

void HeapFree(void* block) {
  if (block) ::HeapFree(::GetProcessHeap(), 0, block);
}

}  // namespace platform
