#include "formats/cue/cue_toc.h"

#include <vector>

#include "formats/cue/msf.h"
#include "mounting/tables.h"

namespace {

constexpr std::uint8_t kAdrControlAudio = 0x10;  // ADR 1, control 0
constexpr std::uint8_t kAdrControlData = 0x14;   // ADR 1, control 4

std::uint8_t* BuildToc(const CueSheet& sheet, std::uint32_t sectorCount, std::uint8_t adrControl,
                       std::uint8_t discType) {
  const std::size_t n = sheet.tracks.size();
  // The length field counts 11 bytes a descriptor in 16 bits: beyond that no table is right.
  if (kTocEntrySize * (n + 3) + 2 > 0xFFFF) return nullptr;
  std::vector<TocEntry> entries;
  entries.reserve(n + 3);
  auto entry = [&](std::uint8_t point, Msf at) {
    TocEntry e;
    e.session = 1;
    e.adrControl = adrControl;
    e.point = point;
    e.pmin = at.minutes;
    e.psec = at.seconds;
    e.pframe = at.frames;
    entries.push_back(e);
  };
  entry(0xA0, {1, discType, 0});
  entry(0xA1, {static_cast<std::uint8_t>(n), 0, 0});
  entry(0xA2, LbaToMsf(static_cast<std::int32_t>(sectorCount)));
  for (std::size_t k = 0; k < n; ++k)
    entry(static_cast<std::uint8_t>(k + 1), LbaToMsf(sheet.tracks[k].index1));
  return WriteRawToc(1, entries);
}

}  // namespace

bool BuildAudioToc(MountDescriptor* d, const CueSheet& sheet, std::uint32_t sectorCount) {
  d->rawToc = BuildToc(sheet, sectorCount, kAdrControlAudio, 0);
  d->sectorSize = 2352;
  d->sectorCount = sectorCount;
  d->mediaKind = kMediaCd;
  return d->rawToc != nullptr;
}

bool BuildDataToc(MountDescriptor* d, const CueSheet& sheet, std::uint32_t sectorCount,
                  std::uint8_t discType) {
  d->rawToc = BuildToc(sheet, sectorCount, kAdrControlData, discType);
  return d->rawToc != nullptr;
}
