// The Windows build of the stand-in driver has no codec or compression libraries. It refuses the
// media it would have to decode (compressed audio, ISZ images), as a driver refuses what it
// cannot serve; every other medium mounts as it does on Linux.
#include "vdrive/audio_source.h"
#include "vdrive/isz_chunks.h"

namespace {

template <typename T>
std::unique_ptr<T> Refused(std::string* why, const char* text) {
  if (why) *why = text;
  return nullptr;
}

}  // namespace

std::unique_ptr<AudioDecoder> MakeFlacDecoder(platform::Handle /*file*/,
                                              const std::vector<SeekEntry>& /*entries*/,
                                              std::string* why) {
  return Refused<AudioDecoder>(why, "no FLAC decoder in this build");
}

std::unique_ptr<AudioDecoder> MakeCodecDecoder(const MountDescriptor& /*descriptor*/,
                                               platform::Handle /*file*/,
                                               const std::vector<SeekEntry>& /*entries*/,
                                               std::string* why) {
  return Refused<AudioDecoder>(why, "no audio decoder in this build");
}

std::unique_ptr<IszChunks> IszChunks::Create(platform::Handle /*file*/,
                                             std::vector<std::uint8_t> /*table*/,
                                             std::uint32_t /*chunkSize*/,
                                             std::uint32_t /*largestStored*/,
                                             std::uint64_t /*imageBytes*/, std::string* why) {
  return Refused<IszChunks>(why, "no ISZ decompression in this build");
}

// Never reached: no chunks are ever made.
bool IszChunks::Read(std::uint64_t /*offset*/, std::uint8_t* /*out*/,
                     std::uint32_t /*size*/) const {
  return false;
}
