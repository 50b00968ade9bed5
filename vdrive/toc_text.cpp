// toc.txt: what the drive reports of a CD, for a person to read: sessions, tracks with their
// modes and addresses, the raw table of contents entry by entry, and the CD-TEXT.
#include <cstdio>

#include "mounting/cd_geometry.h"
#include "mounting/tables.h"
#include "vdrive/cd_text_strings.h"
#include "vdrive/disc_sheet.h"
#include "vdrive/disc_toc.h"

namespace {

std::string Format(const char* format, auto... values) {
  char line[160];
  std::snprintf(line, sizeof line, format, values...);
  return line;
}

// A sector as its number and its time on the disc.
std::string Address(std::int64_t lba) {
  const Msf m = LbaToMsf(static_cast<std::int32_t>(lba));
  return Format("sector %lld (%02u:%02u:%02u)", static_cast<long long>(lba), m.minutes, m.seconds,
                m.frames);
}

struct TextName {
  std::uint8_t type;
  const char* disc;
  const char* track;
};
constexpr TextName kTextNames[] = {{kTextTitle, "TITLE", "TITLE"},
                                   {kTextPerformer, "PERFORMER", "PERFORMER"},
                                   {kTextSongwriter, "SONGWRITER", "SONGWRITER"},
                                   {kTextComposer, "COMPOSER", "COMPOSER"},
                                   {kTextUpcIsrc, "CATALOG", "ISRC"}};

void AddTrackTexts(std::string& out, const CdTextStrings& texts, std::uint32_t track) {
  for (const TextName& n : kTextNames) {
    const std::string value = texts.Get(n.type, track);
    if (value.empty()) continue;
    const std::string who = track == 0 ? std::string("Disc    ") : Format("Track %02u", track);
    out += "  " + who + "  " + Format("%-10s", track == 0 ? n.disc : n.track) + "  " +
           PrintableText(value) + '\n';
  }
}

}  // namespace

std::string DiscTocText(const Medium& medium) {
  const DiscToc toc = ReadDiscToc(medium);
  const std::vector<SheetTrack> tracks = SheetTracks(medium);
  const std::uint32_t sectors = medium.SectorCount();
  std::string out = Format("CD: %zu track(s), %u sectors, lead-out at ", tracks.size(), sectors) +
                    Address(sectors) + "\n";

  for (std::size_t i = 0; i < tracks.size(); ++i) {
    const SheetTrack& t = tracks[i];
    if (i == 0 || t.session != tracks[i - 1].session) out += Format("Session %u\n", t.session);
    out += Format("  Track %02u  %-10s  control %X  ", t.number, SheetModeName(t.mode), t.control);
    if (t.pause < t.start) out += "pause from " + Address(t.pause) + ", ";
    out += "starts at " + Address(t.start) + '\n';
    if (i + 1 == tracks.size() || tracks[i + 1].session != t.session) {
      const std::int64_t leadOut = toc.LeadOutOf(t.session);
      out += "  Lead-out  at " + Address(leadOut < 0 ? sectors : leadOut) + '\n';
    }
  }

  const auto& raw = medium.RawToc();
  if (raw.empty()) {
    out += "No table of contents is stored: the drive reports one track over all sectors.\n";
  } else {
    out +=
        "Table of contents (full, as stored)\n"
        "  Session  ADR/Control  TNO  Point  MIN:SEC:FRAME  ZERO  PMIN:PSEC:PFRAME\n";
    for (const TocEntry& e : ReadRawToc(raw.data(), raw.size()))
      out += Format(
          "  %7u  %02X           %02X   %02X     %02u:%02u:%02u       %02X    %02u:%02u:%02u\n",
          e.session, e.adrControl, e.tno, e.point, e.min, e.sec, e.frame, e.zero, e.pmin, e.psec,
          e.pframe);
  }

  const CdTextStrings texts(medium.CdText());
  if (!texts.Empty()) {
    out += "CD-TEXT\n";
    AddTrackTexts(out, texts, 0);
    for (const SheetTrack& t : tracks) AddTrackTexts(out, texts, t.number);
  }
  return out;
}
