#include "mounting/probe.h"

#include <cstring>

#include "mounting/cd_geometry.h"
#include "mounting/tables.h"
#include "mounting/udf_volume.h"
#include "platform/files.h"
#include "platform/owned.h"

namespace {

constexpr std::uint32_t kVideoManagerHeader = 24;

// Raw dumps of 2352-byte sectors are probed through their user data, so that a data track
// saved without its cue sheet is recognised like the disc it came from.
void SectorLayoutOf(platform::Handle image, std::uint32_t* sectorSize,
                    std::uint32_t* userDataOffset) {
  *sectorSize = kUdfBlockSize;
  *userDataOffset = 0;
  std::uint8_t first[32] = {};
  std::uint32_t got = 0;
  if (!platform::ReadFileAt(image, 0, first, sizeof first, &got) || got < sizeof first) return;
  switch (DetectSectorMode(first, got)) {
    case kMode1:
      *sectorSize = kRawSectorSize;
      *userDataOffset = 16;  // sync and header
      break;
    case kMode2Form1:
    case kMode2Form2:
      *sectorSize = kRawSectorSize;
      *userDataOffset = 24;  // sync, header and sub-header
      break;
    default: break;
  }
}

}  // namespace

std::uint8_t ProbeMedium(platform::Handle image, std::uint8_t* dvdVideoByte) {
  *dvdVideoByte = 0;
  std::uint32_t sectorSize = 0;
  std::uint32_t userDataOffset = 0;
  SectorLayoutOf(image, &sectorSize, &userDataOffset);

  UdfVolume volume;
  // Released on every way out, exceptions included.
  const ScopeGuard release([&volume] { ReleaseUdfVolume(volume); });
  const bool opened = OpenUdfVolume(volume, image, sectorSize, userDataOffset);

  std::uint8_t kind = kMediaUnknown;
  if (volume.volumeFlags & kVolumeNsr02) {
    kind = kMediaDvd;
  } else if (volume.volumeFlags & kVolumeNsr03) {
    kind = kMediaBd;
  } else if (volume.volumeFlags & (kVolumeIso9660Primary | kVolumeIso9660Supplementary)) {
    return kMediaCd;
  }
  const UdfNode* root = UdfRoot(volume);
  if (!opened || root == nullptr) return kind;

  for (const UdfNode* entry = root->firstChild; entry != nullptr; entry = entry->nextSibling) {
    if (std::strcmp(entry->name, "VIDEO_TS") == 0) {
      kind = kMediaDvd;
      for (const UdfNode* file = entry->firstChild; file != nullptr; file = file->nextSibling) {
        if (std::strcmp(file->name, "VIDEO_TS.IFO") != 0 || file->isDirectory ||
            file->size <= kVideoManagerHeader || file->extentCount == 0)
          continue;
        const std::uint64_t offset =
            static_cast<std::uint64_t>(file->extents[0].firstBlock) * sectorSize + userDataOffset;
        std::uint8_t header[kVideoManagerHeader] = {};
        std::uint32_t got = 0;
        if (!platform::ReadFileAt(image, offset, header, sizeof header, &got) ||
            got < sizeof header || std::memcmp(header, "DVDVIDEO-VMG", 12) != 0)
          continue;
        *dvdVideoByte = header[23];
        break;
      }
      break;
    }
    if (std::strcmp(entry->name, "HVDVD_TS") == 0) {
      kind = kMediaHdDvd;
      break;
    }
  }
  return kind;
}
