#include "vdrive/audio_source.h"

#include <algorithm>
#include <cstring>

#include "mounting/format_params.h"
#include "platform/bytes.h"

std::unique_ptr<AudioSource> AudioSource::Create(const MountDescriptor& d, platform::Handle file,
                                                 const std::vector<std::uint8_t>& table,
                                                 std::string* why) {
  std::vector<SeekEntry> entries(table.size() / kSeekEntrySize);
  for (std::size_t i = 0; i < entries.size(); ++i)
    entries[i] = GetSeekEntry(table.data(), static_cast<std::uint32_t>(i));
  if (entries.empty()) {
    if (why) *why = "no seek table";
    return nullptr;
  }
  if (d.imageKind == kImageFlac)
    return MakeFlacSource(file, std::move(entries), GetParam(d, format_params::flac::kTotalSamples),
                          why);
  const std::uint64_t total = GetParam(d, format_params::kTotalSamples);
  return MakeCodecSource(d, file, std::move(entries), total, why);
}

bool AudioSource::Read(std::uint64_t first, std::uint32_t count, std::uint8_t* out) {
  std::lock_guard lock(mutex_);
  const std::uint64_t end = first + count;
  if (end > totalSamples_) return false;
  const auto have = [&] { return pcmStart_ + pcm_.size() / 2; };
  // Seek unless the samples are already here or follow shortly after what was decoded.
  const bool inBuffer = first >= pcmStart_ && first <= have();
  if (!(inBuffer && positioned_) && !(first >= pcmStart_ && end <= have())) {
    // The last table entry that starts at or before the sample; never the terminal one.
    auto it =
        std::upper_bound(entries_.begin(), entries_.end() - 1, first,
                         [](std::uint64_t s, const SeekEntry& e) { return s < e.firstSample; });
    if (it == entries_.begin()) return false;
    const std::size_t index = static_cast<std::size_t>(it - entries_.begin()) - 1;
    pcm_.clear();
    pcmStart_ = entries_[index].firstSample;
    positioned_ = SeekToEntry(index);
    if (!positioned_) return false;
  }
  // Only what the request still needs is kept: a frame can be hundreds of sectors long.
  const auto trim = [&] {
    if (first <= pcmStart_) return;
    const std::size_t drop = std::min(static_cast<std::size_t>(first - pcmStart_) * 2, pcm_.size());
    pcm_.erase(pcm_.begin(), pcm_.begin() + static_cast<std::ptrdiff_t>(drop));
    pcmStart_ += drop / 2;
  };
  trim();
  while (have() < end) {
    if (!DecodeNext(&pcm_)) {
      positioned_ = false;
      return false;
    }
    trim();
  }
  const std::size_t at = static_cast<std::size_t>(first - pcmStart_) * 2;
  for (std::uint32_t i = 0; i < count * 2; ++i)
    bytes::PutLe16(out + 2 * i, static_cast<std::uint16_t>(pcm_[at + i]));
  return true;
}
