#include "formats/cue/cue_toc.h"

#include "mounting/cd_geometry.h"
#include "mounting/tables.h"

namespace {

constexpr std::uint8_t kAdrControlAudio = 0x10;  // ADR 1, control 0
constexpr std::uint8_t kAdrControlData = 0x14;   // ADR 1, control 4

// The sheet's tracks at their INDEX 01, audio by their own mode word or all of them.
std::vector<TocTrack> SheetTracks(const CueSheet& sheet, bool allAudio) {
  const std::vector<std::uint8_t> numbers = TrackNumbers(sheet);
  std::vector<TocTrack> tracks(sheet.tracks.size());
  for (std::size_t k = 0; k < tracks.size(); ++k)
    tracks[k] = {numbers[k], !allAudio && sheet.tracks[k].mode != kCueAudio,
                 sheet.tracks[k].index1};
  return tracks;
}

}  // namespace

std::uint8_t* BuildCueToc(const std::vector<TocTrack>& tracks, std::uint32_t leadOut,
                          std::uint8_t discType) {
  const std::size_t n = tracks.size();
  // The length field counts 11 bytes a descriptor in 16 bits: beyond that no table is right.
  if (kTocEntrySize * (n + 3) + 2 > 0xFFFF) return nullptr;
  // The lead-in points carry the control of the first and the last track.
  const TocTrack first = n ? tracks.front() : TocTrack{1, false, 0};
  const TocTrack last = n ? tracks.back() : TocTrack{0, false, 0};
  std::vector<TocEntry> entries;
  entries.reserve(n + 3);
  auto entry = [&](std::uint8_t point, bool data, Msf at) {
    TocEntry e;
    e.session = 1;
    e.adrControl = data ? kAdrControlData : kAdrControlAudio;
    e.point = point;
    e.pmin = at.minutes;
    e.psec = at.seconds;
    e.pframe = at.frames;
    entries.push_back(e);
  };
  entry(0xA0, first.data, {first.number, discType, 0});
  entry(0xA1, last.data, {last.number, 0, 0});
  entry(0xA2, last.data, LbaToMsf(static_cast<std::int32_t>(leadOut)));
  for (const TocTrack& t : tracks) entry(t.number, t.data, LbaToMsf(t.start));
  return WriteRawToc(1, entries);
}

bool BuildAudioToc(MountDescriptor* d, const CueSheet& sheet, std::uint32_t sectorCount) {
  d->rawToc = BuildCueToc(SheetTracks(sheet, true), sectorCount, 0);
  d->sectorSize = 2352;
  d->sectorCount = sectorCount;
  d->mediaKind = kMediaCd;
  return d->rawToc != nullptr;
}

bool BuildDataToc(MountDescriptor* d, const CueSheet& sheet, std::uint32_t sectorCount,
                  std::uint8_t discType) {
  d->rawToc = BuildCueToc(SheetTracks(sheet, false), sectorCount, discType);
  return d->rawToc != nullptr;
}
