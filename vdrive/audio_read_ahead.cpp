/*
 * Serves 16-bit stereo samples as little-endian bytes by decoding the stream in groups of
 * seek-table entries and caching each decoded group. Read holds the mutex, starts the worker
 * thread on first use and, for every group the range touches, calls Demand, which moves the
 * read-ahead window to the groups just after it and returns the cached group or decodes it on the
 * caller's thread. Work decodes missing window groups on the worker and sleeps on wanted_ when
 * there are none. Both threads decode through DecodeHere, which marks the group in cache_,
 * releases the mutex while decoding and reuses decoders from idle_.
 */
#include "vdrive/audio_read_ahead.h"

#include <algorithm>

#include "platform/bytes.h"

// Example: with entries at samples 0, 6000, 12000 and 18000 and a group size of 10000, groups
// start at entries 0 and 2 (sample 12000), and the first ends at 12000.
AudioReadAhead::AudioReadAhead(const std::vector<SeekEntry>& entries, std::uint64_t totalSamples,
                               AudioDecoderFactory make)
    : entries_(entries), make_(std::move(make)) {
  // Groups start at entries (never the terminal one) and end where the next group starts; the
  // last one ends with the stream.
  for (std::size_t i = 0; i + 1 < entries.size(); ++i) {
    const std::uint64_t sample = entries[i].firstSample;
    // Entries at or past totalSamples start no group, so the last group keeps totalSamples as its
    // end.
    if (sample >= totalSamples) break;
    if (groups_.empty() || sample - groups_.back().firstSample >= kGroupSamples) {
      if (!groups_.empty()) groups_.back().endSample = sample;
      groups_.push_back({i, sample, totalSamples});
    }
  }
}

AudioReadAhead::~AudioReadAhead() {
  {
    // stop_ is set under the mutex so the worker cannot test it and then miss the wake-up.
    const std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wanted_.notify_all();
  if (worker_.joinable()) worker_.join();
}

// Precondition: sample is at least the first group's start, which Read checks; otherwise the index
// would wrap below zero.
std::size_t AudioReadAhead::GroupOf(std::uint64_t sample) const {
  const auto it =
      std::upper_bound(groups_.begin(), groups_.end(), sample,
                       [](std::uint64_t s, const Group& g) { return s < g.firstSample; });
  return static_cast<std::size_t>(it - groups_.begin()) - 1;
}

bool AudioReadAhead::Read(std::uint64_t first, std::uint32_t count, std::uint8_t* out) {
  // Past this check every sample in the range lies in some group.
  if (groups_.empty() || first < groups_.front().firstSample ||
      first + count > groups_.back().endSample)
    return false;
  Lock lock(mutex_);
  if (!worker_.joinable()) worker_ = std::thread([this] { Work(); });
  while (count > 0) {
    const std::size_t group = GroupOf(first);
    const std::shared_ptr<Decoded> decoded = Demand(lock, group);
    if (!decoded) return false;
    const Group& g = groups_[group];
    const auto take =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(count, g.endSample - first));
    // Samples are interleaved, two values each: sample g.firstSample + 10 starts at value 20.
    const std::int16_t* pcm = decoded->pcm.data() + (first - g.firstSample) * 2;
    for (std::size_t i = 0; i < std::size_t{take} * 2; ++i, out += 2)
      bytes::PutLe16(out, static_cast<std::uint16_t>(pcm[i]));
    first += take;
    count -= take;
  }
  return true;
}

std::shared_ptr<AudioReadAhead::Decoded> AudioReadAhead::Demand(Lock& lock, std::size_t group) {
  // The window is the kAhead groups after this one, cut at the last group; the worker is woken
  // only when it moves.
  const std::size_t to = std::min(group + 1 + kAhead, groups_.size());
  if (aheadFrom_ != group + 1 || aheadTo_ != to) {
    aheadFrom_ = group + 1;
    aheadTo_ = to;
    wanted_.notify_all();
  }
  for (;;) {
    const auto it = cache_.find(group);
    if (it == cache_.end()) {
      DecodeHere(lock, group);
      continue;
    }
    std::shared_ptr<Decoded> decoded = it->second;
    if (decoded->state == State::kReady) {
      decoded->lastUse = ++tick_;
      return decoded;
    }
    if (decoded->state == State::kFailed) {
      cache_.erase(it);  // a later read tries again
      return nullptr;
    }
    // The other thread decodes it: rather than wait idle, decode what is due after it.
    if (const auto next = MissingAhead())
      DecodeHere(lock, *next);
    else
      decoded_.wait(lock);
  }
}

void AudioReadAhead::DecodeHere(Lock& lock, std::size_t group) {
  auto decoded = std::make_shared<Decoded>();
  // Listed before the mutex is released so no other thread starts the same group.
  cache_[group] = decoded;
  Evict();
  std::unique_ptr<AudioDecoder> decoder;
  if (!idle_.empty()) {
    decoder = std::move(idle_.back());
    idle_.pop_back();
  }
  // Decoding runs without the mutex, so reads of ready groups and the worker go on meanwhile.
  lock.unlock();
  if (!decoder) decoder = make_(entries_, nullptr);
  std::vector<std::int16_t> pcm;
  const bool ok = decoder && DecodeGroup(*decoder, group, &pcm);
  lock.lock();
  // A decoder that failed is dropped: whatever state the library left it in goes with it.
  if (ok) idle_.push_back(std::move(decoder));
  decoded->pcm = std::move(pcm);
  decoded->state = ok ? State::kReady : State::kFailed;
  decoded->lastUse = ++tick_;
  decoded_.notify_all();
}

bool AudioReadAhead::DecodeGroup(AudioDecoder& decoder, std::size_t group,
                                 std::vector<std::int16_t>* pcm) const {
  const Group& g = groups_[group];
  const auto values = static_cast<std::size_t>(g.endSample - g.firstSample) * 2;
  pcm->reserve(values);
  if (!decoder.SeekToEntry(g.firstEntry)) return false;
  // DecodeNext appends whole frames, so the buffer may pass the group's end; the resize below cuts
  // the extra.
  while (pcm->size() < values)
    if (!decoder.DecodeNext(pcm)) return false;
  pcm->resize(values);
  return true;
}

std::optional<std::size_t> AudioReadAhead::MissingAhead() const {
  for (std::size_t g = aheadFrom_; g < aheadTo_; ++g)
    if (!cache_.contains(g)) return g;
  return std::nullopt;
}

// Drops the least recently used decoded groups beyond kKept, sparing the read-ahead window and
// groups still being decoded. A reader that holds a dropped group keeps it until it is done.
void AudioReadAhead::Evict() {
  while (cache_.size() > kKept) {
    auto victim = cache_.end();
    for (auto it = cache_.begin(); it != cache_.end(); ++it) {
      // The group just before the window, the one being read, is spared too.
      const bool spared = it->second->state == State::kDecoding ||
                          (it->first + 1 >= aheadFrom_ && it->first < aheadTo_);
      if (!spared && (victim == cache_.end() || it->second->lastUse < victim->second->lastUse))
        victim = it;
    }
    // When every entry is spared the cache stays above kKept.
    if (victim == cache_.end()) return;
    cache_.erase(victim);
  }
}

void AudioReadAhead::Work() {
  Lock lock(mutex_);
  // A decode under way when stop_ is set finishes first; the destructor's join waits for it.
  while (!stop_) {
    if (const auto next = MissingAhead())
      DecodeHere(lock, *next);
    else
      wanted_.wait(lock);
  }
}
