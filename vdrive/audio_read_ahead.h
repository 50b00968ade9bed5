#pragma once
// Decoded groups of a compressed-audio stream. The seek table makes the stream's frames
// independent from any entry on, so the stream is cut at entries into groups of about a second;
// a group is decoded whole, by the thread that asks for it or ahead of it by a second thread,
// and a few decoded groups are kept. A reader that finds its group still being decoded by the
// other thread decodes a later one meanwhile, so that a sequential reader keeps two cores busy.
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "vdrive/audio_source.h"

class AudioReadAhead {
 public:
  // Samples a group holds at least (unless the stream ends first), about three quarters of a
  // second: a FLAC table keeps an entry every second or a little less, which makes a group.
  static constexpr std::uint64_t kGroupSamples = 32768;
  // Groups decoded ahead of the one read last, and groups kept decoded in all.
  static constexpr std::size_t kAhead = 3;
  static constexpr std::size_t kKept = 8;

  // entries: the seek table, terminal entry included, not empty; it must outlive this.
  AudioReadAhead(const std::vector<SeekEntry>& entries, std::uint64_t totalSamples,
                 AudioDecoderFactory make);
  ~AudioReadAhead();  // stops the read-ahead thread and waits for it
  AudioReadAhead(const AudioReadAhead&) = delete;
  AudioReadAhead& operator=(const AudioReadAhead&) = delete;

  // As AudioSource::Read.
  bool Read(std::uint64_t first, std::uint32_t count, std::uint8_t* out);

 private:
  struct Group {
    std::size_t firstEntry;
    std::uint64_t firstSample;
    std::uint64_t endSample;
  };
  enum class State { kDecoding, kReady, kFailed };
  struct Decoded {
    State state = State::kDecoding;
    std::vector<std::int16_t> pcm;  // interleaved, 2 values a sample
    std::uint64_t lastUse = 0;
  };
  using Lock = std::unique_lock<std::mutex>;

  std::size_t GroupOf(std::uint64_t sample) const;
  // The decoded group, decoding it (or others) as needed; null when it does not decode.
  std::shared_ptr<Decoded> Demand(Lock& lock, std::size_t group);
  // Decodes group with the lock released in between.
  void DecodeHere(Lock& lock, std::size_t group);
  bool DecodeGroup(AudioDecoder& decoder, std::size_t group, std::vector<std::int16_t>* pcm) const;
  std::optional<std::size_t> MissingAhead() const;
  void Evict();
  void Work();

  const std::vector<SeekEntry>& entries_;
  const AudioDecoderFactory make_;
  std::vector<Group> groups_;

  mutable std::mutex mutex_;
  std::condition_variable decoded_;  // a group changed state
  std::condition_variable wanted_;   // the read-ahead window moved, or stop
  std::map<std::size_t, std::shared_ptr<Decoded>> cache_;
  std::vector<std::unique_ptr<AudioDecoder>> idle_;  // decoders not in use
  std::size_t aheadFrom_ = 0, aheadTo_ = 0;          // groups to decode ahead: [from, to)
  std::uint64_t tick_ = 0;
  bool stop_ = false;
  std::thread worker_;  // started by the first read
};
