// The Tta builder over arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "audio/track_builders.h"
#include "audio_fuzz_file.h"
#include "mounting/reader.h"
#include "platform/files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const platform::Handle file = FuzzInputFile(data, size);
  MountDescriptor d;
  d.imageKind = kImageApe;  // so that the release frees a table
  wchar_t error[kErrorTextSize] = {};
  if (BuildTtaTrack(file, &d, L"fuzz", nullptr, error) != ReadResult::kDone && d.formatTable)
    __builtin_trap();
  ReleaseDescriptor(&d);
  platform::CloseHandle(file);
  return 0;
}
