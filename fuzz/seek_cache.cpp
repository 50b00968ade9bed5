// The seek-table cache as outside input. A short FLAC file of silence is built with a cache
// file in place, then mounted and played through the seek table it got: a cache that lies
// must be turned down, never trusted into a crash.
// Byte 0 bit 0 set: the rest is the cache file as it lies on disk. Clear: the rest is codec
// parameters (3 x u32) and seek entries, and the file is written with the real encoder, so
// that the checksum and key hold and what is checked is the content.
#include "audio/seek_cache.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "audio/track_builders.h"
#include "fuzz_input.h"
#include "mounting/descriptor.h"
#include "mounting/reader.h"
#include "mounting/tables.h"
#include "platform/app_data.h"
#include "platform/files.h"
#include "platform/text.h"
#include "vdrive/caller.h"
#include "vdrive/medium.h"

namespace {

// One second of 16-bit stereo silence at 44100 Hz in 1152-sample frames (flac 1.3).
const std::uint8_t kSilence[] = {
#include "seek_cache_silence.inc"
};

std::string Setup() {
  char folder[] = "/tmp/corvanth-fuzz-cache-XXXXXX";
  if (!::mkdtemp(folder)) return {};
  ::setenv("XDG_CACHE_HOME", folder, 1);
  ::setenv("CORVANTH_SYSTEM_CACHE", "/dev/null/none", 1);
  const std::string path = std::string(folder) + "/silence.flac";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return {};
  std::fwrite(kSilence, 1, sizeof kSilence, f);
  std::fclose(f);
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string flacPath = Setup();
  if (flacPath.empty() || size == 0) return 0;

  SeekCacheKey key{};
  std::copy(kSilence + 26, kSilence + 42, key.begin());  // the MD5 of STREAMINFO
  FuzzInput in(data, size);
  std::vector<std::uint8_t> image;
  if (in.Byte() & 1) {
    image = in.Rest();
  } else {
    const std::uint32_t p1 = in.U32(), p2 = in.U32(), p3 = in.U32();
    std::vector<SeekEntry> entries;
    while (in.Left() >= kSeekEntrySize) entries.push_back({in.U32(), in.U32()});
    if (entries.empty()) return 0;
    image = EncodeSeekCache(entries, key, p1, p2, p3);
  }
  SeekCacheFile decoded;
  DecodeSeekCache(image, key, &decoded);

  wchar_t cachePath[kMaxPath];
  if (!MakeSeekCachePath(L'F', key, cachePath)) return 0;
  if (!platform::WriteNewFile(cachePath, image.data(), image.size())) return 0;

  const std::wstring wide = platform::FromUtf8(flacPath);
  const platform::Handle file = platform::OpenFileForRead(wide);
  MountDescriptor d;
  d.imageKind = kImageFlac;
  d.imageFile = file;
  d.sectorSize = 2352;
  d.mediaKind = kMediaCd;
  d.sessionCount = 1;
  wchar_t reason[kErrorTextSize] = {};
  if (BuildFlacTrack(file, &d, wide.c_str(), nullptr, reason) == ReadResult::kDone) {
    d.sectorCount = 44100 / 588;  // the second of audio, as the sheet's track would have it
    std::uint8_t raw[kMountDescriptorSize];
    EncodeDescriptor(d, raw);
    SameProcessCaller caller;
    if (auto medium = Medium::CopyFrom(raw, caller, nullptr)) {
      std::uint8_t sector[2352];
      for (std::uint32_t lba = 0; lba < medium->SectorCount() && lba < 100; ++lba)
        medium->ReadRawSector(lba, sector);
    }
  }
  ReleaseDescriptor(&d);
  return 0;
}
