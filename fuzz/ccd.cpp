// CloneCD control files: the INI reader and the parse, then the session extents of the TOC
// over an empty sector file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "formats/clonecd.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string base = "/tmp/corvanth-fuzz-ccd-" + std::to_string(::getpid());
  std::FILE* f = std::fopen((base + ".ccd").c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  if (std::FILE* img = std::fopen((base + ".img").c_str(), "wb")) std::fclose(img);

  MountDescriptor d;
  if (std::uint8_t* toc = ParseCcdFile(platform::FromUtf8(base + ".ccd"), &d)) {
    const platform::Handle img = platform::OpenFileForRead(platform::FromUtf8(base + ".img"));
    platform::HeapFree(BuildSessionExtents(img, toc));
    LeadOutSector(toc);
    platform::CloseHandle(img);
    platform::HeapFree(toc);
    platform::HeapFree(d.cdText);
  }
  return 0;
}
