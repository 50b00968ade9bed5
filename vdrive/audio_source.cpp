#include "vdrive/audio_source.h"

#include "mounting/format_params.h"
#include "vdrive/audio_read_ahead.h"

AudioSource::AudioSource(std::vector<SeekEntry> entries, std::uint64_t total,
                         AudioDecoderFactory make)
    : entries_(std::move(entries)),
      totalSamples_(total),
      groups_(std::make_unique<AudioReadAhead>(entries_, total, std::move(make))) {}

AudioSource::~AudioSource() = default;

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
  AudioDecoderFactory make;
  std::uint64_t total = 0;
  if (d.imageKind == kImageFlac) {
    total = GetParam(d, format_params::flac::kTotalSamples);
    make = [file](const std::vector<SeekEntry>& e, std::string* reason) {
      return MakeFlacDecoder(file, e, reason);
    };
  } else {
    total = GetParam(d, format_params::kTotalSamples);
    make = [d, file](const std::vector<SeekEntry>& e, std::string* reason) {
      return MakeCodecDecoder(d, file, e, reason);
    };
  }
  // One decoder now, so that a stream that cannot be decoded is refused at the mount.
  if (!make(entries, why)) return nullptr;
  return std::unique_ptr<AudioSource>(new AudioSource(std::move(entries), total, std::move(make)));
}

bool AudioSource::Read(std::uint64_t first, std::uint32_t count, std::uint8_t* out) {
  return groups_->Read(first, count, out);
}
