// Media Descriptor files: parse, then build both tables from whatever was accepted.
#include "formats/mds.h"

#include <cstddef>
#include <cstdint>

#include "mounting/disc_layout.h"
#include "platform/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  disc::DiscLayout layout;
  if (ParseMdsFile(data, size, &layout)) {
    platform::HeapFree(BuildRawToc(layout));
    platform::HeapFree(BuildExtentTable(layout));
    std::wstring error;
    MdfPathFor(L"/fuzz/image.mds", layout.imageFileName, &error);
  }
  return 0;
}
