#pragma once
// Decoded audio for the compressed-audio kinds (FLAC, Monkey's Audio, WavPack, TTA, Apple
// Lossless). The mounted seek table says which frame holds a sample and where it lies in the
// file; the source seeks there and decodes forward with the real codec library, keeping what it
// decoded so that sequential sector reads decode each frame once.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mounting/cd_geometry.h"
#include "mounting/descriptor.h"
#include "mounting/tables.h"
#include "platform/types.h"

inline constexpr std::uint32_t kSamplesPerAudioSector = 588;

class AudioSource {
 public:
  virtual ~AudioSource() = default;

  // A source for descriptor's kind over file (not owned) and the mounted seek table; null with
  // why set when the kind or its parameters cannot be decoded.
  static std::unique_ptr<AudioSource> Create(const MountDescriptor& descriptor,
                                             platform::Handle file,
                                             const std::vector<std::uint8_t>& seekTable,
                                             std::string* why);

  // count stereo 16-bit samples from sample first, little-endian and interleaved (4 bytes a
  // sample), into out. False past the end of the stream or when the data does not decode.
  bool Read(std::uint64_t first, std::uint32_t count, std::uint8_t* out);

  std::uint64_t TotalSamples() const { return totalSamples_; }

 protected:
  AudioSource(platform::Handle file, std::vector<SeekEntry> entries, std::uint64_t total)
      : file_(file), entries_(std::move(entries)), totalSamples_(total) {}

  // Positions the decoder at entry index of the table (the frame that starts at its sample).
  virtual bool SeekToEntry(std::size_t index) = 0;
  // Decodes the next frame (or part of it) and appends its samples, interleaved, to pcm.
  // False at the end of the table or when the frame does not decode.
  virtual bool DecodeNext(std::vector<std::int16_t>* pcm) = 0;

  platform::Handle file_;
  std::vector<SeekEntry> entries_;  // terminal entry included

 private:
  std::uint64_t totalSamples_;
  std::mutex mutex_;
  std::vector<std::int16_t> pcm_;  // decoded samples from pcmStart_, interleaved
  std::uint64_t pcmStart_ = 0;
  bool positioned_ = false;  // the decoder continues right after pcm_
};

std::unique_ptr<AudioSource> MakeFlacSource(platform::Handle file, std::vector<SeekEntry> entries,
                                            std::uint64_t total, std::string* why);
// Monkey's Audio, WavPack, TTA and Apple Lossless through libavcodec, one packet per entry.
std::unique_ptr<AudioSource> MakeCodecSource(const MountDescriptor& descriptor,
                                             platform::Handle file, std::vector<SeekEntry> entries,
                                             std::uint64_t total, std::string* why);
