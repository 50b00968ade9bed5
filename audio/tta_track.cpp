// TTA tracks: a fixed 22-byte header, then the byte length of every frame; every frame but the
// last holds the same number of samples, derived from the sample rate.
#include <vector>

#include "audio/builder_common.h"
#include "mounting/format_params.h"
#include "platform/bytes.h"
#include "platform/files.h"

ReadResult BuildTtaTrack(platform::Handle file, MountDescriptor* descriptor, const wchar_t*, void*,
                         wchar_t* reason) {
  StartBuildReason();
  std::uint8_t h[22];
  std::uint32_t got = 0;
  if (!platform::ReadFile(file, h, sizeof h, &got) || got != sizeof h)
    return FailBuild("TTA header cut short by the end of the file");
  const std::uint16_t channels = bytes::GetLe16(h + 6);
  const std::uint16_t bits = bytes::GetLe16(h + 8);
  const std::uint32_t rate = bytes::GetLe32(h + 10);
  const std::uint32_t total = bytes::GetLe32(h + 14);
  if (channels != 2 || rate != 44100 || bits != 16) {
    SetUnsupportedFormat(reason, channels, rate, bits);
    return ReadResult::kFailed;
  }
  const std::uint32_t frameLength = 256 * rate / 245;  // 46080
  const std::uint32_t frames = total / frameLength + (total % frameLength ? 1 : 0);
  const std::uint32_t lastLength = total % frameLength;

  // The frame table's size comes from the header's total: it must lie inside the file.
  std::uint64_t fileSize = 0;
  if (!platform::GetFileSize(file, &fileSize)) return FailBuild("file size unknown");
  const std::uint64_t tableSize = std::uint64_t{frames} * 4;
  if (22 + tableSize > fileSize)
    return FailBuild("TTA frame table (from the header's sample count) longer than the file");
  std::vector<std::uint8_t> table(tableSize);
  if (frames &&
      (!platform::ReadFile(file, table.data(), static_cast<std::uint32_t>(tableSize), &got) ||
       got != tableSize))
    return FailBuild("TTA frame table unreadable");

  std::vector<SeekEntry> entries;
  entries.reserve(std::size_t{frames} + 1);
  std::uint64_t o = 22 + tableSize + 4;
  std::uint32_t s = 0, largest = 0;
  for (std::uint32_t i = 0; i < frames; ++i) {
    const std::uint32_t length = bytes::GetLe32(&table[std::size_t{i} * 4]);
    entries.push_back({s, static_cast<std::uint32_t>(o)});
    largest = std::max(largest, length);
    o += length;
    s += frameLength;
  }
  // Offsets beyond 32 bits cannot be described.
  if (o >> 32) return FailBuild("TTA frames reach past 4 GiB");
  entries.push_back({total, static_cast<std::uint32_t>(o)});
  if (!SeekTableIsOrdered(entries)) return FailBuild("TTA sample count overflows 32 bits");
  if (!AttachSeekTable(descriptor, entries)) return FailBuild("out of memory for the seek table");
  SetParam(descriptor, format_params::tta::kTotalSamples, total);
  SetParam(descriptor, format_params::tta::kLargestFrameBytes, largest);
  SetParam(descriptor, format_params::tta::kFrameLength, frameLength);
  SetParam(descriptor, format_params::tta::kBytesPerSample, (bits + 7) / 8);
  SetParam(descriptor, format_params::tta::kFrameLengthAgain, frameLength);
  SetParam(descriptor, format_params::tta::kLastFrameLength, lastLength);
  SetParam(descriptor, format_params::tta::kFrameCount, frames);
  SetParam(descriptor, format_params::tta::kChannels, channels);
  return ReadResult::kDone;
}
