// The strict MP4 walk and the Apple Lossless builder over arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "audio/track_builders.h"
#include "mounting/reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::FILE* stream = ::fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
  if (!stream) return 0;
  MountDescriptor d;
  d.imageKind = kImageAlac;
  wchar_t error[kErrorTextSize] = {};
  if (BuildAlacTrack(stream, &d, L"fuzz", nullptr, error) != ReadResult::kDone && d.formatTable)
    __builtin_trap();
  ReleaseDescriptor(&d);
  std::fclose(stream);
  return 0;
}
