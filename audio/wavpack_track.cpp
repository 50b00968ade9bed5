// WavPack tracks: a chain of blocks, each with a 32-byte header that states its length and
// sample count. The walk goes header to header without decoding; since it touches the whole
// file, its table is cached under the MD5 of the file's first MiB, its size and its last MiB.
#include <cstring>
#include <vector>

#include "audio/builder_common.h"
#include "audio/md5.h"
#include "audio/scan_progress.h"
#include "audio/seek_cache.h"
#include "mounting/format_params.h"
#include "platform/bytes.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/owned.h"

namespace {

constexpr std::uint32_t kKeyBytes = 0x100000;
constexpr std::uint32_t kHeaderSize = 32;
constexpr std::uint32_t kRates[16] = {6000,  8000,  9600,  11025, 12000, 16000, 22050,  24000,
                                      32000, 44100, 48000, 64000, 88200, 96000, 192000, 0};

bool IsBlockMarker(const std::uint8_t* p) {
  return p[0] == 'w' && p[1] == 'v' && p[2] == 'p' && p[3] == 'k';
}

// The cache key. Keyed by the MD5 of the first MiB alone, files that share their first MiB
// (the same recording with another ending, a copy cut short or grown) would share one table,
// and the later file would be served blocks where it has none. The key takes in the file's
// size and its last MiB too: MD5 of the first MiB, the size (8 bytes,
// little-endian) and the last min(size, 1 MiB) bytes. false when the last MiB cannot be read.
bool MakeCacheKey(const std::vector<std::uint8_t>& head, std::uint64_t fileSize,
                  platform::Handle file, SeekCacheKey* key) {
  Md5 md5;
  md5.Update(head.data(), head.size());
  std::uint8_t size[8];
  bytes::PutLe64(size, fileSize);
  md5.Update(size, sizeof size);
  const std::uint64_t tailSize = std::min<std::uint64_t>(fileSize, kKeyBytes);
  std::vector<std::uint8_t> tail(tailSize);
  std::uint32_t got = 0;
  if (!platform::ReadFileAt(file, fileSize - tailSize, tail.data(),
                            static_cast<std::uint32_t>(tailSize), &got) ||
      got != tailSize)
    return false;
  md5.Update(tail.data(), tail.size());
  const Md5Digest digest = md5.Finish();
  std::copy(digest.begin(), digest.end(), key->begin());
  return true;
}

// A block header at offset, whole and inside the file: what the walk takes as a block.
struct BlockAt {
  bool valid = false;
  std::uint32_t samples = 0;
  std::uint64_t length = 0;  // the whole block, header included
};

BlockAt ReadBlockAt(platform::Handle file, std::uint64_t offset, std::uint64_t fileSize) {
  BlockAt block;
  std::uint8_t h[kHeaderSize];
  std::uint32_t got = 0;
  if (!platform::ReadFileAt(file, offset, h, kHeaderSize, &got) || got != kHeaderSize ||
      !IsBlockMarker(h))
    return block;
  block.samples = bytes::GetLe32(h + 20);
  block.length = std::uint64_t{bytes::GetLe32(h + 4)} + 8;
  block.valid = offset + block.length <= fileSize;
  return block;
}

// A cached table must prove it belongs to this file, even under a key that matched:
//  - its total is the total it was stored with, and neither field goes down;
//  - the last entry is a block of exactly the samples up to the terminal entry, followed by
//    nothing but blocks without samples up to the terminal offset, where the walk would stop
//    (the end of the file, a tag, or a block cut short);
//  - entries spread over the table are blocks of exactly the samples up to the next entry,
//    ending at or before it.
bool CacheFitsFile(const SeekCacheFile& cached, std::uint64_t fileSize, platform::Handle file) {
  const std::vector<SeekEntry>& e = cached.entries;
  if (e.size() < 2 || !SeekTableIsOrdered(e)) return false;
  const SeekEntry& terminal = e.back();
  if (terminal.firstSample != cached.codecParam3 || terminal.fileOffset > fileSize) return false;
  const std::size_t lastIndex = e.size() - 2;
  const auto blockFits = [&](std::size_t i) {
    const BlockAt block = ReadBlockAt(file, e[i].fileOffset, fileSize);
    return block.valid && block.samples != 0 &&
           block.samples == e[i + 1].firstSample - e[i].firstSample &&
           e[i].fileOffset + block.length <= e[i + 1].fileOffset;
  };
  const std::size_t step = std::max<std::size_t>(1, lastIndex / 16);
  for (std::size_t i = 0; i < lastIndex; i += step)
    if (!blockFits(i)) return false;
  if (!blockFits(lastIndex)) return false;
  std::uint64_t o =
      e[lastIndex].fileOffset + ReadBlockAt(file, e[lastIndex].fileOffset, fileSize).length;
  while (o < terminal.fileOffset) {
    const BlockAt block = ReadBlockAt(file, o, fileSize);
    if (!block.valid || block.samples != 0) return false;
    o += block.length;
  }
  // The walk ends exactly at the terminal offset: no further block there.
  return o == terminal.fileOffset && !ReadBlockAt(file, o, fileSize).valid;
}

}  // namespace

ReadResult BuildWavPackTrack(platform::Handle file, MountDescriptor* descriptor,
                             const wchar_t* fullPath, void*, wchar_t* reason) {
  StartBuildReason();
  std::uint64_t fileSize = 0;
  if (!ScannableFileSize(file, &fileSize, reason)) return FailBuild("file size unknown");
  std::vector<std::uint8_t> head(kKeyBytes);
  std::uint32_t got = 0;
  if (!platform::ReadFile(file, head.data(), kKeyBytes, &got) || got != kKeyBytes)
    return FailBuild("WavPack file shorter than 1 MiB");

  SeekCacheKey key;
  if (!MakeCacheKey(head, fileSize, file, &key))
    return FailBuild("WavPack file's last MiB unreadable");
  if (SeekCacheFile cached;
      LoadSeekCache(L'W', key, &cached) && CacheFitsFile(cached, fileSize, file)) {
    if (!AttachSeekTable(descriptor, cached.entries))
      return FailBuild("out of memory for the seek table");
    SetParam(descriptor, format_params::wavpack::kLargestBlockBytes, cached.codecParam2);
    SetParam(descriptor, format_params::wavpack::kTotalSamples, cached.codecParam3);
    SetParam(descriptor, format_params::wavpack::kLargestBlockSamples, cached.codecParam1);
    return ReadResult::kDone;
  }

  // The first block with samples; an executable stub in front of it is passed over. A candidate
  // is looked at when the fields read from it (up to the flags at + 24) lie in the first MiB;
  // one nearer its end is passed over rather than read past the buffer.
  std::uint32_t first = 0;
  bool found = false;
  for (std::uint32_t p = 0; p + 28 <= kKeyBytes; ++p) {
    // Straight to the next 'w': most of a stub is not.
    const void* w = std::memchr(&head[p], 'w', kKeyBytes - 28 - p + 1);
    if (!w) break;
    p = static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(w) - head.data());
    if (IsBlockMarker(&head[p]) && bytes::GetLe32(&head[p + 20]) != 0) {
      first = p;
      found = true;
      break;
    }
  }
  if (!found) return FailBuild("no WavPack block with samples in the first MiB");
  const std::uint32_t flags = bytes::GetLe32(&head[first + 24]);
  const std::uint32_t rate = kRates[(flags >> 23) & 15];
  const std::uint32_t channels = (flags & 4) ? 1 : 2;
  const std::uint32_t bytesPerSample = (flags & 3) + 1;
  const std::uint32_t expectedTotal = bytes::GetLe32(&head[first + 12]);
  if (rate != 44100 || channels != 2 || bytesPerSample != 2) {
    SetUnsupportedFormat(reason, channels, rate, bytesPerSample);
    return ReadResult::kFailed;
  }
  head.clear();
  head.shrink_to_fit();

  ScanProgress progress;
  progress.fileName = fullPath;
  progress.total = fileSize;
  StartScanProgress(&progress);
  const ScopeGuard closeProgress([&progress] { CloseScanProgress(&progress); });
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
      return ReadResult::kCancelled;
    }
  }
  entries.push_back({t, static_cast<std::uint32_t>(o)});
  if (t != expectedTotal)
    SetBuilderError(reason,
                    platform::FormatText(L"toal samples not match, %d != %d",
                                         {static_cast<int>(t), static_cast<int>(expectedTotal)}));
  SetParam(descriptor, format_params::wavpack::kTotalSamples, t);
  SetParam(
      descriptor, format_params::wavpack::kLargestBlockBytes,
      std::max(GetParam(*descriptor, format_params::wavpack::kLargestBlockBytes), largestBlock));
  SetParam(
      descriptor, format_params::wavpack::kLargestBlockSamples,
      std::max(GetParam(*descriptor, format_params::wavpack::kLargestBlockSamples), largestCount));
  StoreSeekCache(entries, L'W', key,
                 GetParam(*descriptor, format_params::wavpack::kLargestBlockSamples),
                 GetParam(*descriptor, format_params::wavpack::kLargestBlockBytes), t);
  const bool attached = AttachSeekTable(descriptor, entries);
  return attached ? ReadResult::kDone : FailBuild("out of memory for the seek table");
}
