// The FLAC metadata reader and frame walker over arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "audio/flac_track.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FlacBitReader reader(data, size);
  StreamInfo info;
  if (!ReadFlacMetadata(reader, &info)) return 0;
  SeekEntry entry;
  for (int frames = 0; frames < 100000; ++frames)
    if (WalkFlacFrame(reader, info, &entry) != FlacWalk::FrameRead) break;
  return 0;
}
