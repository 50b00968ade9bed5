// READ DISC INFORMATION and READ TRACK INFORMATION: a finished, read-only disc of the medium's
// sessions and tracks, nothing of it writable.
#include <algorithm>

#include "mounting/descriptor.h"
#include "mounting/tables.h"
#include "vdrive/scsi_command.h"
#include "vdrive/scsi_tracks.h"

namespace {

inline constexpr std::uint8_t kCompleteDisc = 0x0E;  // last session complete, disc finalised
inline constexpr std::uint32_t kNoAddress = 0xFFFFFFFF;
inline constexpr std::uint8_t kDataModeUnknown = 0x0F;

// Address types of READ TRACK INFORMATION.
enum : std::uint8_t { kByLba = 0, kByTrack = 1 };

// The disc type of a CD (CD-DA or CD-ROM, CD-I, CD-ROM XA), as the first track's A0 point says.
std::uint8_t CdDiscType(const Medium& medium) {
  const auto& raw = medium.RawToc();
  for (const TocEntry& e : ReadRawToc(raw.data(), raw.size()))
    if (e.point == 0xA0) return e.psec;
  return 0x00;
}

// Mode 1 unless the track's first sector says Mode 2; unknown for audio.
std::uint8_t DataMode(const Medium& medium, const DiscTrack& track) {
  if (track.IsAudio()) return kDataModeUnknown;
  std::uint8_t sector[kRawSectorSize];
  const auto first = static_cast<std::uint32_t>(track.start);
  if (medium.ReadRawSector(first, sector) && sector[15] == 2) return 2;
  for (const Extent& e : medium.Extents())
    if (first >= e.firstSector && first < e.endSector && e.mode >= kMode2Formless) return 2;
  return 1;
}

}  // namespace

void ReadDiscInformation(ScsiCall& call) {
  if (!call.NeedMedium()) return;
  if ((call.cdb[1] & 0x07) != 0) {  // standard disc information only
    call.Fail(kInvalidFieldInCdb);
    return;
  }
  const std::vector<DiscTrack> tracks = DiscTracks(*call.medium);
  std::uint8_t lastSession = 1, firstInLast = 99, lastInLast = 1, firstTrack = 99;
  for (const DiscTrack& t : tracks) lastSession = std::max(lastSession, t.session);
  for (const DiscTrack& t : tracks) {
    firstTrack = std::min(firstTrack, t.number);
    if (t.session != lastSession) continue;
    firstInLast = std::min(firstInLast, t.number);
    lastInLast = std::max(lastInLast, t.number);
  }
  std::vector<std::uint8_t> out(34, 0);
  bytes::PutBe16(&out[0], static_cast<std::uint16_t>(out.size() - 2));
  out[2] = kCompleteDisc;
  out[3] = firstTrack;
  out[4] = lastSession;
  out[5] = firstInLast;
  out[6] = lastInLast;
  const std::uint8_t kind = call.medium->Descriptor().mediaKind;
  out[8] = kind == kMediaCd || kind == kMediaUnknown ? CdDiscType(*call.medium) : 0;
  bytes::PutBe32(&out[16], kNoAddress);  // no next session to start
  bytes::PutBe32(&out[20], kNoAddress);
  call.Respond(out, call.Be16(7));
}

void ReadTrackInformation(ScsiCall& call) {
  if (!call.NeedMedium()) return;
  const std::uint8_t addressType = call.cdb[1] & 0x03;
  const std::uint32_t address = call.Be32(2);
  const std::vector<DiscTrack> tracks = DiscTracks(*call.medium);
  const DiscTrack* track = nullptr;
  if (addressType == kByLba) {
    track = TrackHolding(tracks, address);
  } else if (addressType == kByTrack) {
    for (const DiscTrack& t : tracks)
      if (t.number == address) track = &t;
  }
  if (track == nullptr) {  // no such track, an address in no track, or by session
    call.Fail(kInvalidFieldInCdb);
    return;
  }
  std::vector<std::uint8_t> out(36, 0);
  bytes::PutBe16(&out[0], static_cast<std::uint16_t>(out.size() - 2));
  out[2] = track->number;
  out[3] = track->session;
  out[5] = track->Control();
  out[6] = DataMode(*call.medium, *track);
  bytes::PutBe32(&out[8], static_cast<std::uint32_t>(track->start));
  bytes::PutBe32(&out[24], static_cast<std::uint32_t>(track->end - track->start));
  call.Respond(out, call.Be16(7));
}
