#pragma once
// Blocks from the process heap, zero-filled. The tables handed to the driver live in these.
#include <cstddef>

namespace platform {

// HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size); null on failure.
void* HeapAllocZero(std::size_t size);
// HeapFree; null is ignored.
void HeapFree(void* block);

}  // namespace platform
