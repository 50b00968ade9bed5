// Monkey's Audio tracks: the file carries its own table of absolute frame offsets, and every
// frame but the last holds the same number of samples, so no scan is needed.
#include <string>
#include <vector>

#include "audio/builder_common.h"
#include "mounting/format_params.h"
#include "platform/bytes.h"
#include "platform/files.h"

namespace {

bool ReadExactly(platform::Handle file, std::uint8_t* out, std::uint32_t size) {
  std::uint32_t got = 0;
  return platform::ReadFile(file, out, size, &got) && got == size;
}

bool SkipBytes(platform::Handle file, std::uint32_t size, std::uint64_t fileSize) {
  std::uint64_t at = 0;
  return platform::SetFilePointer(file, size, platform::SeekOrigin::Current, &at) && at <= fileSize;
}

struct ApeHeader {
  std::uint16_t version = 0;
  std::uint16_t compression = 0;
  std::uint32_t descriptorLength = 0;
  std::uint32_t headerLength = 0;
  std::uint32_t seekTableLength = 0;
  std::uint32_t headerDataLength = 0;
  std::uint32_t blocksPerFrame = 0;
  std::uint32_t finalFrameBlocks = 0;
  std::uint32_t totalFrames = 0;
  std::uint32_t bitsPerSample = 0;
  std::uint32_t channels = 0;
  std::uint32_t sampleRate = 0;
};

// Reads whichever header layout the version calls for and leaves the file at the seek table.
// False when the file ends inside what the header says is there.
bool ReadApeHeader(platform::Handle file, std::uint64_t fileSize, ApeHeader* h) {
  std::uint8_t head[8];
  if (!ReadExactly(file, head, sizeof head)) return false;
  if (head[0] != 'M' || head[1] != 'A' || head[2] != 'C' || head[3] != ' ') {
    NoteBuildReason("no \"MAC \" marker at the start of the file");
    return false;
  }
  h->version = bytes::GetLe16(head + 4);
  if (h->version >= 3980) {
    std::uint8_t d[44];
    if (!ReadExactly(file, d, sizeof d)) return false;
    h->descriptorLength = bytes::GetLe32(d + 0);
    h->headerLength = bytes::GetLe32(d + 4);
    h->seekTableLength = bytes::GetLe32(d + 8);
    h->headerDataLength = bytes::GetLe32(d + 12);
    if (h->descriptorLength > 52 && !SkipBytes(file, 4, fileSize)) return false;
    std::uint8_t x[24];
    if (!ReadExactly(file, x, sizeof x)) return false;
    h->compression = bytes::GetLe16(x + 0);
    h->blocksPerFrame = bytes::GetLe32(x + 4);
    h->finalFrameBlocks = bytes::GetLe32(x + 8);
    h->totalFrames = bytes::GetLe32(x + 12);
    h->bitsPerSample = bytes::GetLe16(x + 16);
    h->channels = bytes::GetLe16(x + 18);
    h->sampleRate = bytes::GetLe32(x + 20);
    return true;
  }
  std::uint8_t o[24];
  if (!ReadExactly(file, o, sizeof o)) return false;
  h->compression = bytes::GetLe16(head + 6);
  const std::uint16_t flags = bytes::GetLe16(o + 0);
  h->channels = bytes::GetLe16(o + 2);
  h->sampleRate = bytes::GetLe32(o + 4);
  const std::uint32_t wavHeaderLength = bytes::GetLe32(o + 8);
  h->totalFrames = bytes::GetLe32(o + 16);
  h->finalFrameBlocks = bytes::GetLe32(o + 20);
  h->headerLength = 32;
  if (flags & 0x04) {
    h->headerLength += 4;
    if (!SkipBytes(file, 4, fileSize)) return false;  // peak level
  }
  h->seekTableLength = 4 * h->totalFrames;
  if (flags & 0x10) {
    h->headerLength += 4;
    std::uint8_t count[4];
    if (!ReadExactly(file, count, sizeof count)) return false;
    h->seekTableLength = 4 * bytes::GetLe32(count);
  }
  h->bitsPerSample = (flags & 0x01) ? 8 : (flags & 0x08) ? 24 : 16;
  if (h->version >= 3950) {
    h->blocksPerFrame = 294912;
  } else if (h->version >= 3900 || (h->version >= 3800 && h->compression >= 4000)) {
    h->blocksPerFrame = 73728;
  } else {
    h->blocksPerFrame = 9216;
  }
  h->descriptorLength = 0;
  h->headerDataLength = wavHeaderLength;
  if (!(flags & 0x20) && !SkipBytes(file, wavHeaderLength, fileSize)) return false;
  return true;
}

}  // namespace

ReadResult BuildApeTrack(platform::Handle file, MountDescriptor* descriptor, const wchar_t*, void*,
                         wchar_t* reason) {
  StartBuildReason();
  std::uint64_t fileSize = 0;
  if (!platform::GetFileSize(file, &fileSize)) return FailBuild("file size unknown");
  ApeHeader h;
  if (!ReadApeHeader(file, fileSize, &h))
    return FailBuild("Monkey's Audio header unreadable or cut short");
  if (h.channels != 2 || h.sampleRate != 44100 || h.bitsPerSample != 16) {
    SetUnsupportedFormat(reason, h.channels, h.sampleRate, h.bitsPerSample);
    return ReadResult::kFailed;
  }
  const std::uint32_t totalSamples =
      h.totalFrames <= 1 ? h.finalFrameBlocks
                         : (h.totalFrames - 1) * h.blocksPerFrame + h.finalFrameBlocks;
  const std::uint32_t n = std::min(h.seekTableLength / 4, h.totalFrames);
  if (h.seekTableLength == 0) {
    SetBuilderError(reason, L"No seek table in .ape file, abort");
    return ReadResult::kFailed;
  }
  // The stored table must lie inside the file: its length sizes the read.
  if (h.seekTableLength > fileSize)
    return FailBuild("Monkey's Audio seek table longer than the file");
  std::vector<std::uint8_t> stored(h.seekTableLength);
  if (!ReadExactly(file, stored.data(), h.seekTableLength))
    return FailBuild("Monkey's Audio seek table cut short by the end of the file");

  std::vector<SeekEntry> entries;
  entries.reserve(std::size_t{n} + 1);
  std::uint32_t previous = 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t offset = bytes::GetLe32(&stored[std::size_t{i} * 4]);
    // A zero offset, one that goes backwards or one past the end of the file cannot be a frame.
    if (offset == 0 || offset < previous || offset >= fileSize)
      return FailBuild("Monkey's Audio seek table entry " + std::to_string(i) +
                       " is 0, goes backwards or lies past the end of the file");
    previous = offset;
    entries.push_back({i * h.blocksPerFrame, offset});
  }
  entries.push_back({totalSamples, static_cast<std::uint32_t>(fileSize)});
  if (!SeekTableIsOrdered(entries))
    return FailBuild(
        "Monkey's Audio sample counts overflow 32 bits or the last frame lies past the "
        "end of the file");
  if (!AttachSeekTable(descriptor, entries)) return FailBuild("out of memory for the seek table");

  SetParam(descriptor, format_params::ape::kTotalSamples, totalSamples);
  SetParam(descriptor, format_params::ape::kFirstFrameOffset,
           h.descriptorLength + h.headerLength + h.seekTableLength + h.headerDataLength);
  SetParam(descriptor, format_params::ape::kBlocksPerFrame, h.blocksPerFrame);
  SetParam(descriptor, format_params::ape::kFrameBytes, h.blocksPerFrame * 4);
  SetParam(descriptor, format_params::ape::kVersion, h.version);
  SetParam(descriptor, format_params::ape::kBitsPerSample,
           static_cast<std::uint16_t>(h.bitsPerSample));
  SetParam(descriptor, format_params::ape::kChannels, static_cast<std::uint16_t>(h.channels));
  SetParam(descriptor, format_params::ape::kCompressionCode,
           static_cast<std::uint16_t>(h.compression / 1000 - 1));
  return ReadResult::kDone;
}
