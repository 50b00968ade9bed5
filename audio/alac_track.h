#pragma once
// Apple Lossless tracks in MP4: a strict walk of the container's atoms collects the sample
// description, the frame durations (stts) and sizes (stsz) and where the media data lies; the
// frames are taken to lie back to back from the start of the media data.
#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

#include "audio/track_builders.h"

struct AlacTrackInfo {
  std::uint64_t mediaDataStart = 0;
  std::uint64_t mediaDataLength = 0;
  std::uint32_t sampleEntryFormat = 0;  // four-character code, big-endian
  std::uint16_t channels = 0;
  std::uint16_t sampleSize = 0;
  std::uint16_t sampleRate = 0;
  std::vector<std::uint8_t> cookie;  // version and flags, then the ALAC configuration
  std::vector<std::pair<std::uint32_t, std::uint32_t>> sttsRuns;  // (frames, duration)
  std::vector<std::uint32_t> stszSizes;
};

// Fills info from the stream; false for anything the walk does not accept.
bool WalkMp4(std::FILE* stream, AlacTrackInfo* info);
