#pragma once
// Decoded audio for the compressed-audio kinds (FLAC, Monkey's Audio, WavPack, TTA, Apple
// Lossless). The mounted seek table says which frame holds a sample and where it lies in the
// file; a decoder seeks there and decodes forward with the real codec library. The source cuts
// the stream into groups of about a second at table entries, which decode independently of each
// other, and keeps a few decoded groups (vdrive/audio_read_ahead.h).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mounting/cd_geometry.h"
#include "mounting/descriptor.h"
#include "mounting/tables.h"
#include "platform/types.h"

inline constexpr std::uint32_t kSamplesPerAudioSector = 588;

class AudioReadAhead;

// One decoder of a stream. Each thread that decodes has its own; they share the file (read at
// explicit offsets) and the seek table, which outlive them.
class AudioDecoder {
 public:
  AudioDecoder(platform::Handle file, const std::vector<SeekEntry>& entries)
      : file_(file), entries_(entries) {}
  virtual ~AudioDecoder() = default;
  AudioDecoder(const AudioDecoder&) = delete;
  AudioDecoder& operator=(const AudioDecoder&) = delete;

  // Positions the decoder at entry index of the table (the frame that starts at its sample).
  virtual bool SeekToEntry(std::size_t index) = 0;
  // Decodes the next frame (or part of it) and appends its samples, interleaved, to pcm.
  // False at the end of the table or when the frame does not decode.
  virtual bool DecodeNext(std::vector<std::int16_t>* pcm) = 0;

 protected:
  platform::Handle file_;
  const std::vector<SeekEntry>& entries_;  // terminal entry included
};

// Makes a decoder over the table it is given; null with why set when it cannot.
using AudioDecoderFactory = std::function<std::unique_ptr<AudioDecoder>(
    const std::vector<SeekEntry>& entries, std::string* why)>;

class AudioSource {
 public:
  ~AudioSource();  // waits for the read-ahead to stop
  AudioSource(const AudioSource&) = delete;
  AudioSource& operator=(const AudioSource&) = delete;

  // A source for descriptor's kind over file (not owned; it must stay open until the source is
  // gone) and the mounted seek table; null with why set when the kind or its parameters cannot
  // be decoded.
  static std::unique_ptr<AudioSource> Create(const MountDescriptor& descriptor,
                                             platform::Handle file,
                                             const std::vector<std::uint8_t>& seekTable,
                                             std::string* why);

  // count stereo 16-bit samples from sample first, little-endian and interleaved (4 bytes a
  // sample), into out. False past the end of the stream or when the data does not decode.
  // Safe to call from several threads.
  bool Read(std::uint64_t first, std::uint32_t count, std::uint8_t* out);

  std::uint64_t TotalSamples() const { return totalSamples_; }

 private:
  AudioSource(std::vector<SeekEntry> entries, std::uint64_t total, AudioDecoderFactory make);

  std::vector<SeekEntry> entries_;
  std::uint64_t totalSamples_;
  std::unique_ptr<AudioReadAhead> groups_;
};

std::unique_ptr<AudioDecoder> MakeFlacDecoder(platform::Handle file,
                                              const std::vector<SeekEntry>& entries,
                                              std::string* why);
// Monkey's Audio, WavPack, TTA and Apple Lossless through libavcodec, one packet per entry.
std::unique_ptr<AudioDecoder> MakeCodecDecoder(const MountDescriptor& descriptor,
                                               platform::Handle file,
                                               const std::vector<SeekEntry>& entries,
                                               std::string* why);
