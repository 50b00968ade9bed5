// ISZ images: the reader over a file holding the input, then the driver's chunk expansion of
// the first sectors of what it accepted.
#include "formats/isz.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "mounting/format_params.h"
#include "mounting/tables.h"
#include "platform/text.h"
#include "vdrive/isz_chunks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = "/tmp/corvanth-fuzz-isz-" + std::to_string(::getpid()) + ".isz";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  MountDescriptor d;
  wchar_t text[512] = {};
  if (ReadIszImage(&d, platform::FromUtf8(path).c_str(), nullptr, text) == ReadResult::kDone) {
    const std::uint32_t count = GetParam(d, format_params::isz::kChunkCount);
    if (count <= (1u << 16)) {
      std::vector<std::uint8_t> table(
          d.FormatTableBlock(), d.FormatTableBlock() + std::size_t{count} * kIszChunkEntrySize);
      auto chunks =
          IszChunks::Create(d.imageFile, table, GetParam(d, format_params::isz::kChunkSize),
                            GetParam(d, format_params::isz::kLargestStored),
                            std::uint64_t{d.sectorCount} * d.sectorSize, nullptr);
      std::vector<std::uint8_t> sector(d.sectorSize);
      for (std::uint32_t lba = 0; chunks && lba < d.sectorCount && lba < 64; ++lba)
        chunks->Read(std::uint64_t{lba} * d.sectorSize, sector.data(), d.sectorSize);
    }
    ReleaseDescriptor(&d);
  }
  return 0;
}
