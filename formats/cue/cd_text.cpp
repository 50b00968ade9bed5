#include "formats/cue/cd_text.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "mounting/pack_crc.h"
#include "mounting/tables.h"
#include "platform/memory.h"

namespace {

constexpr std::size_t kTextBytes = 12;
constexpr std::size_t kTextStart = 4;
constexpr std::size_t kTextEnd = kTextStart + kTextBytes;

// Size information: character code, first and last track, flags, a pack count per type
// 0x80 to 0x8F, the last sequence number of each of 8 blocks, a language code per block.
constexpr std::size_t kInfoLastTrack = 2;
constexpr std::size_t kInfoCounts = 4;
constexpr std::size_t kInfoLastSequence = 20;
constexpr std::size_t kInfoLanguage = 28;
constexpr std::uint8_t kLanguageEnglish = 0x09;

// The four groups in block order. A track's empty performer or composer falls back to the
// disc's; titles and ISRCs do not.
struct Group {
  std::uint8_t type;
  const std::string& (*disc)(const CueSheet&);
  const std::string& (*track)(const CueSheet&, const CueTrack&);
};

// Songwriters are written only by a sheet that names one, so the other sheets' blocks keep the
// four groups every CD-TEXT reader knows.
bool Writes(const Group& g, const CueSheet& sheet) {
  if (g.type != kPackSongwriter) return true;
  if (!sheet.songwriter.empty()) return true;
  for (const CueTrack& t : sheet.tracks)
    if (!t.songwriter.empty()) return true;
  return false;
}

const Group kGroups[] = {
    {kPackTitle, [](const CueSheet& s) -> const std::string& { return s.title; },
     [](const CueSheet&, const CueTrack& t) -> const std::string& { return t.title; }},
    {kPackPerformer, [](const CueSheet& s) -> const std::string& { return s.performer; },
     [](const CueSheet& s, const CueTrack& t) -> const std::string& {
       return t.performer.empty() ? s.performer : t.performer;
     }},
    {kPackSongwriter, [](const CueSheet& s) -> const std::string& { return s.songwriter; },
     [](const CueSheet& s, const CueTrack& t) -> const std::string& {
       return t.songwriter.empty() ? s.songwriter : t.songwriter;
     }},
    {kPackComposer, [](const CueSheet& s) -> const std::string& { return s.composer; },
     [](const CueSheet& s, const CueTrack& t) -> const std::string& {
       return t.composer.empty() ? s.composer : t.composer;
     }},
    {kPackUpcIsrc, [](const CueSheet& s) -> const std::string& { return s.catalog; },
     [](const CueSheet&, const CueTrack& t) -> const std::string& { return t.isrc; }},
};

}  // namespace

void WriteTextPacks(PackWriter* w, const std::string& text, std::uint8_t type,
                    std::uint32_t track) {
  // The string's bytes up to its first terminator, then the terminator itself.
  const std::size_t length = std::strlen(text.c_str()) + 1;
  std::size_t written = 0;
  while (written < length) {
    if (!w->openPack) {
      std::uint8_t* pack = w->nextSlot;
      pack[0] = type;
      pack[1] = static_cast<std::uint8_t>(track);
      pack[2] = static_cast<std::uint8_t>(w->sequence++);
      pack[3] = static_cast<std::uint8_t>(std::min<std::size_t>(written, 15));
      if (type >= kPackTitle && type < kPackSizeInfo)
        ++w->sizeInfo[kInfoCounts + type - kPackTitle];
      w->openPack = pack;
      w->textAt = kTextStart;
    }
    const std::size_t n = std::min(length - written, kTextEnd - w->textAt);
    std::memcpy(w->openPack + w->textAt, text.c_str() + written, n);  // the terminator included
    w->textAt += n;
    written += n;
    if (w->textAt == kTextEnd) ClosePack(w);
  }
}

void ClosePack(PackWriter* w) {
  if (!w->openPack) return;
  PackCrc(w->openPack);
  w->openPack = nullptr;
  w->nextSlot += kCdTextPackSize;
}

void WriteSizeInfoPacks(const std::uint8_t* info, std::uint8_t* slot, std::uint32_t sequence) {
  for (std::uint8_t i = 0; i < 3; ++i) {
    std::uint8_t* pack = slot + kCdTextPackSize * i;
    pack[0] = kPackSizeInfo;
    pack[1] = i;
    pack[2] = static_cast<std::uint8_t>(sequence + i);
    pack[3] = 0;
    std::memcpy(pack + kTextStart, info + kTextBytes * i, kTextBytes);
  }
  slot[kCdTextPackSize + kTextStart + (kInfoLastSequence - kTextBytes)] =
      static_cast<std::uint8_t>(sequence + 2);
  for (std::uint8_t i = 0; i < 3; ++i) PackCrc(slot + kCdTextPackSize * i);
}

std::uint8_t* BuildCdText(const CueSheet& sheet, std::size_t* size) {
  if (size) *size = 0;
  if (sheet.fileType != kCueWave && !(sheet.fileType == kCueBinary && HasTexts(sheet)))
    return nullptr;
  const std::vector<std::uint8_t> numbers = TrackNumbers(sheet);

  // Every string is written with its terminator, so the packs a group needs follow from its
  // byte count alone.
  std::size_t packs = 3;
  for (const Group& g : kGroups) {
    if (!Writes(g, sheet)) continue;
    std::size_t groupBytes = std::strlen(g.disc(sheet).c_str()) + 1;
    for (const CueTrack& t : sheet.tracks) groupBytes += std::strlen(g.track(sheet, t).c_str()) + 1;
    packs += (groupBytes + kTextBytes - 1) / kTextBytes;
  }
  std::uint8_t* block = AllocCdTextBlock(packs);
  if (!block) return nullptr;

  PackWriter w;
  w.nextSlot = block + 4;
  w.sizeInfo[1] = numbers.empty() ? 1 : numbers.front();  // first track
  w.sizeInfo[kInfoCounts + (kPackSizeInfo - kPackTitle)] = 3;
  w.sizeInfo[kInfoLanguage] = kLanguageEnglish;
  for (const Group& g : kGroups) {
    if (!Writes(g, sheet)) continue;
    WriteTextPacks(&w, g.disc(sheet), g.type, 0);
    for (std::size_t i = 0; i < sheet.tracks.size(); ++i)
      WriteTextPacks(&w, g.track(sheet, sheet.tracks[i]), g.type, numbers[i]);
    ClosePack(&w);
  }
  // Past 255 tracks or 256 packs only the low 8 bits are kept.
  w.sizeInfo[kInfoLastTrack] = numbers.empty() ? 0 : numbers.back();
  WriteSizeInfoPacks(w.sizeInfo, w.nextSlot, w.sequence);

  if (size) *size = 4 + kCdTextPackSize * packs;
  return block;
}
