// Nero images held in memory: footer, chunk walk, and the TOC and extents of what was accepted.
#include "formats/nrg.h"

#include <cstddef>
#include <cstdint>

#include "platform/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  NrgState state;
  if (ParseNrgImage(data, size, &state)) {
    platform::HeapFree(BuildNrgToc(state));
    platform::HeapFree(BuildNrgExtents(state));
  }
  NrgState area;
  if (ParseNrgChunkArea(data, size, &area)) {
    platform::HeapFree(BuildNrgToc(area));
    platform::HeapFree(BuildNrgExtents(area));
  }
  return 0;
}
