// TTA tracks: a fixed 22-byte header, then the byte length of every frame; every frame but the
// last holds the same number of samples, derived from the sample rate.
#include <vector>

#include "audio/builder_common.h"
#include "platform/bytes.h"
#include "platform/files.h"

int BuildTtaTrack(platform::Handle file, MountDescriptor* descriptor, const wchar_t*, void*,
                  wchar_t* errorText) {
  std::uint8_t h[22];
  std::uint32_t got = 0;
  if (!platform::ReadFile(file, h, sizeof h, &got) || got != sizeof h) return BuildFailed;
  const std::uint16_t channels = bytes::GetLe16(h + 6);
  const std::uint16_t bits = bytes::GetLe16(h + 8);
  const std::uint32_t rate = bytes::GetLe32(h + 10);
  const std::uint32_t total = bytes::GetLe32(h + 14);
  if (channels != 2 || rate != 44100 || bits != 16) {
    SetUnsupportedFormat(errorText, channels, rate, bits);
    return BuildFailed;
  }
  const std::uint32_t frameLength = 256 * rate / 245;  // 46080
  const std::uint32_t frames = total / frameLength + (total % frameLength ? 1 : 0);
  const std::uint32_t lastLength = total % frameLength;

  // The frame table's size comes from the header's total: it must lie inside the file.
  std::uint64_t fileSize = 0;
  if (!platform::GetFileSize(file, &fileSize)) return BuildFailed;
  const std::uint64_t tableSize = std::uint64_t{frames} * 4;
  if (22 + tableSize > fileSize) return BuildFailed;
  std::vector<std::uint8_t> table(tableSize);
  if (frames &&
      (!platform::ReadFile(file, table.data(), static_cast<std::uint32_t>(tableSize), &got) ||
       got != tableSize))
    return BuildFailed;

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
  if (o >> 32) return BuildFailed;
  entries.push_back({total, static_cast<std::uint32_t>(o)});
  if (!SeekTableIsOrdered(entries) || !AttachSeekTable(descriptor, entries)) return BuildFailed;
  descriptor->SetParamU32(80, total);
  descriptor->SetParamU32(84, largest);
  descriptor->SetParamU32(88, frameLength);
  descriptor->SetParamU32(92, (bits + 7) / 8);
  descriptor->SetParamU32(96, frameLength);
  descriptor->SetParamU32(100, lastLength);
  descriptor->SetParamU32(104, frames);
  descriptor->SetParamU16(108, channels);
  return BuildDone;
}
