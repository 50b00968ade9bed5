// Formatted Q sub-channel of READ CD, made from the table of contents: the track and index a
// sector lies in, its time within the track and on the disc, and the frame's CRC.
#include <cstdint>
#include <vector>

#include "mounting/cd_geometry.h"
#include "mounting/pack_crc.h"
#include "mounting/tables.h"
#include "vdrive/scsi_command.h"

namespace {

inline constexpr std::uint8_t kLeadOutTrack = 0xAA;
inline constexpr std::uint8_t kAdrPosition = 1;  // mode 1 Q: the current position

struct QTrack {
  std::uint8_t session = 1;
  std::uint8_t control = 0x4;  // a data track
  std::uint8_t number = 1;
  std::int64_t start = 0;    // sector of INDEX 01
  std::int64_t leadOut = 0;  // the lead-out of its session
};

// The tracks in address order, each with its session's lead-out.
std::vector<QTrack> TracksOf(const Medium& medium) {
  const auto& raw = medium.RawToc();
  const std::vector<TocEntry> entries = ReadRawToc(raw.data(), raw.size());
  std::vector<QTrack> tracks;
  for (const TocEntry& e : entries)
    if (e.point >= 1 && e.point <= 99)
      tracks.push_back({e.session, static_cast<std::uint8_t>(e.adrControl & 0x0F), e.point,
                        std::int64_t{MsfFrames(e.pmin, e.psec, e.pframe)} - kPregapSectors,
                        medium.SectorCount()});
  for (const TocEntry& e : entries)
    if (e.point == 0xA2)
      for (QTrack& t : tracks)
        if (t.session == e.session)
          t.leadOut = std::int64_t{MsfFrames(e.pmin, e.psec, e.pframe)} - kPregapSectors;
  if (tracks.empty()) tracks.push_back({1, 0x4, 1, 0, medium.SectorCount()});
  std::stable_sort(tracks.begin(), tracks.end(),
                   [](const QTrack& a, const QTrack& b) { return a.start < b.start; });
  return tracks;
}

std::uint8_t Bcd(std::uint32_t v) { return static_cast<std::uint8_t>((v / 10 % 10) << 4 | v % 10); }

void PutBcdMsf(std::uint8_t* out, std::uint32_t frames) {
  out[0] = Bcd(frames / kFramesPerMinute);
  out[1] = Bcd(frames / kFramesPerSecond % 60);
  out[2] = Bcd(frames % kFramesPerSecond);
}

}  // namespace

void FormattedQ(const Medium& medium, std::uint32_t lba, std::uint8_t* out16) {
  const std::vector<QTrack> tracks = TracksOf(medium);
  const std::int64_t at = lba;
  // The last track that starts at or before the sector (or the first track).
  std::size_t i = 0;
  while (i + 1 < tracks.size() && tracks[i + 1].start <= at) ++i;
  const QTrack* track = &tracks[i];
  std::uint8_t number = track->number, index = 1;
  std::int64_t relative = at - track->start;
  if (at >= track->leadOut || at < track->start) {
    const QTrack* next =
        at < track->start ? track : (i + 1 < tracks.size() ? &tracks[i + 1] : nullptr);
    if (next && next->start - at <= kPregapSectors) {
      // The pause before a track counts down to its start.
      track = next;
      number = next->number;
      index = 0;
      relative = next->start - at;
    } else {
      number = kLeadOutTrack;
      relative = at - track->leadOut;
    }
  }
  std::fill_n(out16, 16, std::uint8_t{0});
  out16[0] = static_cast<std::uint8_t>(track->control << 4 | kAdrPosition);
  out16[1] = number == kLeadOutTrack ? number : Bcd(number);
  out16[2] = Bcd(index);
  PutBcdMsf(out16 + 3, static_cast<std::uint32_t>(relative < 0 ? 0 : relative));
  PutBcdMsf(out16 + 7, lba + kPregapSectors);
  bytes::PutBe16(out16 + 10, Crc16Gsm(out16, 10));
}
