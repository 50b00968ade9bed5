// READ TOC/PMA/ATIP formats 0 (tracks), 1 (sessions) and 2 (the full table), from the medium's
// raw table of contents, or as one data track over the whole medium when it has none; format 5
// returns the medium's CD-TEXT packs.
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

void PutPoint(TocEntry& e, std::int32_t lba) {
  const Msf m = LbaToMsf(lba);
  e.pmin = m.minutes;
  e.psec = m.seconds;
  e.pframe = m.frames;
}

// The raw entries of a medium without a raw table: the first and last track, the lead-out
// and the tracks, all in session 1, points in their usual order.
std::vector<TocEntry> EntriesOf(const std::vector<TocTrack>& tracks) {
  const TocTrack& first = tracks.front();
  const TocTrack& leadOut = tracks.back();
  std::vector<TocEntry> entries;
  TocEntry a0{1, first.adrControl, 0, 0xA0};
  a0.pmin = first.number;
  TocEntry a1{1, tracks[tracks.size() - 2].adrControl, 0, 0xA1};
  a1.pmin = tracks[tracks.size() - 2].number;
  TocEntry a2{1, leadOut.adrControl, 0, 0xA2};
  PutPoint(a2, leadOut.lba);
  entries = {a0, a1, a2};
  for (std::size_t i = 0; i + 1 < tracks.size(); ++i) {
    TocEntry e{1, tracks[i].adrControl, 0, tracks[i].number};
    PutPoint(e, tracks[i].lba);
    entries.push_back(e);
  }
  return entries;
}

// Format 2: the raw entries from the session asked for on (0 is the first).
bool FullToc(const Medium& medium, const std::vector<TocTrack>& tracks, std::uint8_t session,
             std::vector<std::uint8_t>& out) {
  const auto& raw = medium.RawToc();
  std::vector<TocEntry> entries = ReadRawToc(raw.data(), raw.size());
  if (entries.empty()) entries = EntriesOf(tracks);
  out[2] = entries.front().session;
  out[3] = entries.front().session;
  for (const TocEntry& e : entries) {
    out[2] = std::min(out[2], e.session);
    out[3] = std::max(out[3], e.session);
  }
  if (session > out[3]) return false;
  for (const TocEntry& e : entries) {
    if (e.session < session) continue;
    const std::uint8_t entry[kTocEntrySize] = {e.session, e.adrControl, e.tno,   e.point,
                                               e.min,     e.sec,        e.frame, e.zero,
                                               e.pmin,    e.psec,       e.pframe};
    out.insert(out.end(), entry, entry + kTocEntrySize);
  }
  return true;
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
  } else if (format == 2) {
    if (!FullToc(*call.medium, tracks, start, out)) {
      call.Fail(kInvalidFieldInCdb);
      return;
    }
  } else if (format == 5) {
    // The block is already a response: its length, two reserved bytes, the packs.
    const auto& text = call.medium->CdText();
    if (text.size() >= 4) out = text;
  } else {
    call.Fail(kInvalidFieldInCdb);
    return;
  }
  bytes::PutBe16(&out[0], static_cast<std::uint16_t>(out.size() - 2));
  call.Respond(out, call.Be16(7));
}
