// WavPack tracks: a chain of blocks, each with a 32-byte header that states its length and
// sample count. The walk goes header to header without decoding; since it touches the whole
// file, its table is cached under the MD5 of the file's first MiB.
#include <cstring>
#include <vector>

#include "audio/builder_common.h"
#include "audio/md5.h"
#include "audio/scan_progress.h"
#include "audio/seek_cache.h"
#include "platform/bytes.h"
#include "platform/files.h"
#include "platform/format.h"

namespace {

constexpr std::uint32_t kKeyBytes = 0x100000;
constexpr std::uint32_t kHeaderSize = 32;
constexpr std::uint32_t kRates[16] = {6000,  8000,  9600,  11025, 12000, 16000, 22050,  24000,
                                      32000, 44100, 48000, 64000, 88200, 96000, 192000, 0};

bool IsBlockMarker(const std::uint8_t* p) {
  return p[0] == 'w' && p[1] == 'v' && p[2] == 'p' && p[3] == 'k';
}

// The key covers only the first MiB: files that share it (one a longer or shorter copy of the
// other, or another tail) would share a table. A cached table serves only a file where it
// ends inside the file and its last block is a block.
bool CacheFitsFile(const SeekCacheFile& cached, std::uint64_t fileSize, platform::Handle file) {
  if (cached.entries.back().fileOffset > fileSize ||
      cached.entries.back().firstSample != cached.codecParam3)
    return false;
  if (cached.entries.size() < 2) return true;
  std::uint8_t h[kHeaderSize];
  std::uint32_t got = 0;
  const SeekEntry& last = cached.entries[cached.entries.size() - 2];
  return platform::ReadFileAt(file, last.fileOffset, h, kHeaderSize, &got) && got == kHeaderSize &&
         IsBlockMarker(h) && std::uint64_t{last.fileOffset} + bytes::GetLe32(h + 4) + 8 <= fileSize;
}

}  // namespace

int BuildWavPackTrack(platform::Handle file, MountDescriptor* descriptor, const wchar_t* fullPath,
                      void*, wchar_t* errorText) {
  std::uint64_t fileSize = 0;
  if (!ScannableFileSize(file, &fileSize, errorText)) return BuildFailed;
  std::vector<std::uint8_t> head(kKeyBytes);
  std::uint32_t got = 0;
  if (!platform::ReadFile(file, head.data(), kKeyBytes, &got) || got != kKeyBytes)
    return BuildFailed;

  SeekCacheKey key;
  const Md5Digest digest = Md5Of(head.data(), head.size());
  std::copy(digest.begin(), digest.end(), key.begin());
  if (SeekCacheFile cached;
      LoadSeekCache(L'W', key, &cached) && CacheFitsFile(cached, fileSize, file)) {
    if (!AttachSeekTable(descriptor, cached.entries)) return BuildFailed;
    descriptor->SetParamU32(84, cached.codecParam2);
    descriptor->SetParamU32(80, cached.codecParam3);
    descriptor->SetParamU32(88, cached.codecParam1);
    return BuildDone;
  }

  // The first block with samples; an executable stub in front of it is passed over. A candidate
  // is looked at when the fields read from it (up to the flags at + 24) lie in the first MiB;
  // one nearer its end is passed over rather than read past the buffer.
  std::uint32_t first = 0;
  bool found = false;
  for (std::uint32_t p = 0; p + 28 <= kKeyBytes; ++p) {
    if (IsBlockMarker(&head[p]) && bytes::GetLe32(&head[p + 20]) != 0) {
      first = p;
      found = true;
      break;
    }
  }
  if (!found) return BuildFailed;
  const std::uint32_t flags = bytes::GetLe32(&head[first + 24]);
  const std::uint32_t rate = kRates[(flags >> 23) & 15];
  const std::uint32_t channels = (flags & 4) ? 1 : 2;
  const std::uint32_t bytesPerSample = (flags & 3) + 1;
  const std::uint32_t expectedTotal = bytes::GetLe32(&head[first + 12]);
  if (rate != 44100 || channels != 2 || bytesPerSample != 2) {
    SetUnsupportedFormat(errorText, channels, rate, bytesPerSample);
    return BuildFailed;
  }
  head.clear();
  head.shrink_to_fit();

  ScanProgress progress;
  progress.fileName = fullPath;
  progress.total = fileSize;
  StartScanProgress(&progress);
  std::vector<SeekEntry> entries;
  entries.reserve(3000);
  std::uint64_t o = first;
  std::uint32_t t = 0, largestBlock = 0, largestCount = 0;
  std::uint8_t h[kHeaderSize];
  while (platform::ReadFileAt(file, o, h, kHeaderSize, &got) && got == kHeaderSize &&
         IsBlockMarker(h)) {
    const std::uint32_t n = bytes::GetLe32(h + 20);
    const std::uint64_t length = std::uint64_t{bytes::GetLe32(h + 4)} + 8;
    // A block that reaches past the end of the file is cut short: the walk ends before it.
    if (o + length > fileSize) break;
    if (n != 0) {
      largestBlock = std::max(largestBlock, static_cast<std::uint32_t>(length));
      largestCount = std::max(largestCount, n);
      entries.push_back({t, static_cast<std::uint32_t>(o)});
      t += n;
    }
    progress.position.store(o, std::memory_order_relaxed);
    o += length;
    if (progress.cancelled.load(std::memory_order_relaxed) == 1) {
      CloseScanProgress(&progress);
      return BuildCancelled;
    }
  }
  entries.push_back({t, static_cast<std::uint32_t>(o)});
  if (t != expectedTotal)
    SetBuilderError(errorText,
                    platform::FormatText(L"toal samples not match, %d != %d",
                                         {static_cast<int>(t), static_cast<int>(expectedTotal)}));
  descriptor->SetParamU32(80, t);
  descriptor->SetParamU32(84, std::max(descriptor->ParamU32(84), largestBlock));
  descriptor->SetParamU32(88, std::max(descriptor->ParamU32(88), largestCount));
  StoreSeekCache(entries, L'W', key, descriptor->ParamU32(88), descriptor->ParamU32(84), t);
  const bool attached = AttachSeekTable(descriptor, entries);
  CloseScanProgress(&progress);
  return attached ? BuildDone : BuildFailed;
}
