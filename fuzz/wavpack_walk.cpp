// The WavPack builder over arbitrary bytes: the input is the start of a file padded to 1 MiB
// with zeros, then the walk runs over whatever blocks the input chains together.
#include <cstddef>
#include <cstdint>

#include "audio/track_builders.h"
#include "audio_fuzz_file.h"
#include "mounting/reader.h"
#include "platform/files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const platform::Handle file = FuzzInputFile(data, size, std::size_t{1} << 20);
  MountDescriptor d;
  d.imageKind = kImageWavPack;
  wchar_t error[kErrorTextSize] = {};
  if (BuildWavPackTrack(file, &d, L"fuzz", nullptr, error) != ReadResult::kDone && d.formatTable)
    __builtin_trap();
  ReleaseDescriptor(&d);
  platform::CloseHandle(file);
  return 0;
}
