#include "vdrive/scsi_tracks.h"

#include <algorithm>

#include "mounting/cd_geometry.h"
#include "mounting/tables.h"

namespace {

std::int64_t PointSector(const TocEntry& e) {
  return std::int64_t{MsfFrames(e.pmin, e.psec, e.pframe)} - kPregapSectors;
}

}  // namespace

std::vector<DiscTrack> DiscTracks(const Medium& medium) {
  const auto& raw = medium.RawToc();
  const std::vector<TocEntry> entries = ReadRawToc(raw.data(), raw.size());
  std::vector<DiscTrack> tracks;
  for (const TocEntry& e : entries)
    if (e.point >= 1 && e.point <= 99)
      tracks.push_back({e.session, e.point, e.adrControl, PointSector(e), 0, medium.SectorCount()});
  for (const TocEntry& e : entries)
    if (e.point == 0xA2)
      for (DiscTrack& t : tracks)
        if (t.session == e.session) t.leadOut = PointSector(e);
  if (tracks.empty()) tracks.push_back({1, 1, 0x14, 0, 0, medium.SectorCount()});
  std::stable_sort(tracks.begin(), tracks.end(),
                   [](const DiscTrack& a, const DiscTrack& b) { return a.start < b.start; });
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    const bool nextInSession = i + 1 < tracks.size() && tracks[i + 1].session == tracks[i].session;
    tracks[i].end =
        nextInSession ? std::min(tracks[i + 1].start, tracks[i].leadOut) : tracks[i].leadOut;
    tracks[i].end = std::max(tracks[i].end, tracks[i].start);
  }
  return tracks;
}

const DiscTrack* TrackHolding(const std::vector<DiscTrack>& tracks, std::int64_t lba) {
  for (const DiscTrack& t : tracks)
    if (lba >= t.start && lba < t.end) return &t;
  return nullptr;
}
