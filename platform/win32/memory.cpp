#include "platform/memory.h"

#include <windows.h>

namespace platform {

void* HeapAllocZero(std::size_t size) {
  return ::HeapAlloc(::GetProcessHeap(), HEAP_ZERO_MEMORY, size);
}

void HeapFree(void* block) {
  if (block) ::HeapFree(::GetProcessHeap(), 0, block);
}

}  // namespace platform
