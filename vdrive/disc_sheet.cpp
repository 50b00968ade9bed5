// The whole-disc cue sheet: tracks, modes and indexes from the table of contents and the
// sectors themselves, texts from CD-TEXT.
#include "vdrive/disc_sheet.h"

#include <algorithm>
#include <cstdio>

#include "mounting/cd_geometry.h"
#include "mounting/tables.h"
#include "vdrive/cd_text_strings.h"
#include "vdrive/disc_toc.h"

namespace {

constexpr std::uint8_t kDataTrack = 0x04;

// The cue words of the texts a track or the disc may carry, in the order they are written.
struct TextWord {
  std::uint8_t type;
  const char* word;
};
constexpr TextWord kTextWords[] = {{kTextTitle, "TITLE"},
                                   {kTextPerformer, "PERFORMER"},
                                   {kTextSongwriter, "SONGWRITER"},
                                   {kTextComposer, "COMPOSER"}};

// Control bits a cue sheet states with FLAGS.
struct Flag {
  std::uint8_t bit;
  const char* word;
};
constexpr Flag kFlags[] = {{0x02, "DCP"}, {0x08, "4CH"}, {0x01, "PRE"}};

// The mode of a data track by its first sector. Sectors the medium cannot give whole (Mode 2
// stored as user data alone) keep the mode their extent names.
SheetMode DataModeOf(const Medium& medium, std::uint32_t lba) {
  if (medium.IsAudioSector(lba)) return SheetMode::Audio;
  std::uint8_t sector[kRawSectorSize];
  if (medium.ReadWholeSector(lba, sector)) {
    if (!HasSyncPattern(sector, sizeof sector)) return SheetMode::Audio;
    return sector[15] == 2 ? SheetMode::Mode2 : SheetMode::Mode1;
  }
  for (const Extent& e : medium.Extents())
    if (lba >= e.firstSector && lba < e.endSector && e.mode >= kMode2Formless)
      return SheetMode::Mode2;
  return SheetMode::Mode1;
}

// A text as one quoted cue value: a line break or a quote inside would end it early.
std::string Quoted(const std::string& text) {
  std::string value = PrintableText(text);
  std::replace(value.begin(), value.end(), '"', '\'');
  return '"' + value + '"';
}

void AddTexts(std::string& out, const CdTextStrings& texts, std::uint32_t track,
              const char* indent) {
  for (const TextWord& t : kTextWords) {
    const std::string value = texts.Get(t.type, track);
    if (!value.empty()) out += indent + std::string(t.word) + ' ' + Quoted(value) + '\n';
  }
}

// An ISRC (12 letters and digits) or a catalog number (13 digits) as a cue sheet takes it.
bool IsCode(const std::string& text, std::size_t length, bool digitsOnly) {
  return text.size() == length && std::all_of(text.begin(), text.end(), [&](char c) {
           return (c >= '0' && c <= '9') || (!digitsOnly && c >= 'A' && c <= 'Z');
         });
}

}  // namespace

std::string PrintableText(std::string text) {
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  return text;
}

const char* SheetModeName(SheetMode mode) {
  switch (mode) {
    case SheetMode::Audio: return "AUDIO";
    case SheetMode::Mode1: return "MODE1/2352";
    case SheetMode::Mode2: return "MODE2/2352";
  }
  return "";
}

bool ShowsWholeDisc(const Medium& medium) {
  return medium.Descriptor().mediaKind == kMediaCd && medium.SectorCount() > 0;
}

std::vector<SheetTrack> SheetTracks(const Medium& medium) {
  const std::uint32_t sectors = medium.SectorCount();
  std::vector<SheetTrack> tracks;
  const DiscToc toc = ReadDiscToc(medium);
  for (const DiscToc::Point& p : toc.points) {
    if (p.lba < 0 || p.lba >= sectors) continue;  // the sectors hold no such track
    SheetTrack t;
    t.number = p.number;
    t.session = p.session;
    t.control = p.control;
    t.start = t.pause = static_cast<std::uint32_t>(p.lba);
    tracks.push_back(t);
  }
  if (toc.points.empty() && sectors > 0)
    tracks.push_back({1, 1, static_cast<std::uint8_t>(medium.IsAudioSector(0) ? 0 : kDataTrack)});
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    SheetTrack& t = tracks[i];
    t.mode = t.control & kDataTrack ? DataModeOf(medium, t.start) : SheetMode::Audio;
    if (i == 0) {
      t.pause = 0;  // whatever lies before the first track is its pause
    } else if (t.session != tracks[i - 1].session) {
      // The gap between sessions (lead-out, lead-in, pause) holds no sectors of the track
      // before it.
      const std::int64_t leadOut = toc.LeadOutOf(tracks[i - 1].session);
      if (leadOut > tracks[i - 1].start && leadOut < t.start)
        t.pause = static_cast<std::uint32_t>(leadOut);
    }
  }
  return tracks;
}

std::string DiscCueSheet(const Medium& medium, const std::string& binName) {
  const CdTextStrings texts(medium.CdText());
  std::string out;
  const std::string catalog = texts.Get(kTextUpcIsrc, 0);
  if (IsCode(catalog, 13, true)) out += "CATALOG " + catalog + '\n';
  AddTexts(out, texts, 0, "");
  out += "FILE " + Quoted(binName) + " BINARY\n";
  for (const SheetTrack& t : SheetTracks(medium)) {
    char line[64];
    std::snprintf(line, sizeof line, "  TRACK %02u %s\n", t.number, SheetModeName(t.mode));
    out += line;
    std::string flags;
    for (const Flag& f : kFlags)
      if (t.mode == SheetMode::Audio && (t.control & f.bit)) flags += ' ' + std::string(f.word);
    if (!flags.empty()) out += "    FLAGS" + flags + '\n';
    const std::string isrc = texts.Get(kTextUpcIsrc, t.number);
    if (IsCode(isrc, 12, false)) out += "    ISRC " + isrc + '\n';
    AddTexts(out, texts, t.number, "    ");
    if (t.pause < t.start) out += "    INDEX 00 " + FramesAsMsf(t.pause) + '\n';
    out += "    INDEX 01 " + FramesAsMsf(t.start) + '\n';
  }
  return out;
}
