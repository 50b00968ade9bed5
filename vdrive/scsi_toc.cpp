// READ TOC/PMA/ATIP formats 0 (tracks) and 1 (sessions), from the medium's raw table of
// contents, or as one data track over the whole medium when it has none.
#include <cstdint>

#include "mounting/cd_geometry.h"
#include "mounting/tables.h"
#include "vdrive/scsi_command.h"

namespace {

inline constexpr std::uint8_t kLeadOut = 0xAA;

struct TocTrack {
  std::uint8_t session = 1;
  std::uint8_t adrControl = 0x14;
  std::uint8_t number = 1;
  std::int32_t lba = 0;
};

// The tracks in order, the lead-out of the last session last (numbered 0xAA).
std::vector<TocTrack> TracksOf(const Medium& medium) {
  std::vector<TocTrack> tracks;
  TocTrack leadOut{1, 0x14, kLeadOut, static_cast<std::int32_t>(medium.SectorCount())};
  const auto& raw = medium.RawToc();
  for (const TocEntry& e : ReadRawToc(raw.data(), raw.size())) {
    const std::int32_t lba =
        static_cast<std::int32_t>(MsfFrames(e.pmin, e.psec, e.pframe) - kPregapSectors);
    if (e.point >= 1 && e.point <= 99)
      tracks.push_back({e.session, e.adrControl, e.point, lba});
    else if (e.point == 0xA2 && e.session >= leadOut.session)
      leadOut = {e.session, e.adrControl, kLeadOut, lba};
  }
  if (tracks.empty()) tracks.push_back({});
  std::stable_sort(tracks.begin(), tracks.end(),
                   [](const TocTrack& a, const TocTrack& b) { return a.number < b.number; });
  tracks.push_back(leadOut);
  return tracks;
}

void PutAddress(std::uint8_t* out, std::int32_t lba, bool msf) {
  if (!msf) {
    bytes::PutBe32(out, static_cast<std::uint32_t>(lba));
    return;
  }
  const Msf m = LbaToMsf(lba);
  out[0] = 0;
  out[1] = m.minutes;
  out[2] = m.seconds;
  out[3] = m.frames;
}

void AddDescriptor(std::vector<std::uint8_t>& out, const TocTrack& t, bool msf) {
  const std::size_t at = out.size();
  out.resize(at + 8, 0);
  out[at + 1] = t.adrControl;
  out[at + 2] = t.number;
  PutAddress(&out[at + 4], t.lba, msf);
}

}  // namespace

void ReadToc(ScsiCall& call) {
  if (!call.NeedMedium()) return;
  const bool msf = (call.cdb[1] & 0x02) != 0;
  // The format field, or the older one in the top bits of the control byte.
  std::uint8_t format = call.cdb[2] & 0x0F;
  if (format == 0) format = call.cdb[9] >> 6;
  const std::uint8_t start = call.cdb[6];
  const std::vector<TocTrack> tracks = TracksOf(*call.medium);
  const TocTrack& last = tracks[tracks.size() - 2];
  std::vector<std::uint8_t> out(4, 0);
  if (format == 0) {
    out[2] = tracks.front().number;
    out[3] = last.number;
    if (start > last.number && start != kLeadOut) {
      call.Fail(kInvalidFieldInCdb);
      return;
    }
    for (const TocTrack& t : tracks)
      if (t.number >= std::max<std::uint8_t>(start, 1)) AddDescriptor(out, t, msf);
  } else if (format == 1) {
    out[2] = tracks.front().session;
    out[3] = last.session;
    // The first track of the last session.
    const TocTrack* first = &last;
    for (const TocTrack& t : tracks)
      if (t.session == last.session && t.number < first->number) first = &t;
    AddDescriptor(out, *first, msf);
  } else {
    call.Fail(kInvalidFieldInCdb);
    return;
  }
  bytes::PutBe16(&out[0], static_cast<std::uint16_t>(out.size() - 2));
  call.Respond(out, call.Be16(7));
}
