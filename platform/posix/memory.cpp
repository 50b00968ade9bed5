#include "platform/memory.h"

#include <cstdlib>

namespace platform {

void* HeapAllocZero(std::size_t size) { return std::calloc(1, size == 0 ? 1 : size); }

void HeapFree(void* block) { std::free(block); }

}  // namespace platform
