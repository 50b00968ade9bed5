#include "formats/cue/cue_tracks.h"

#include <algorithm>
#include <cstring>

#include "audio/track_builders.h"
#include "formats/cue/cd_text.h"
#include "formats/cue/cue_toc.h"
#include "formats/cue/error_text.h"
#include "mounting/reader.h"
#include "mounting/tables.h"
#include "platform/bytes.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/paths.h"

namespace {

constexpr std::uint32_t kSamplesPerSector = 588;  // 16-bit stereo at 44100 Hz

// How the first track's mode lays out every track of a BINARY file.
struct DataLayout {
  std::uint32_t bytesPerSector;
  std::uint8_t flags;
  std::uint8_t discType;
};

bool LayoutOf(std::int32_t mode, DataLayout* layout) {
  switch (mode) {
    case kCueMode1_2352: *layout = {2352, 0x0B, kDiscCdDaOrRom}; return true;
    case kCueMode2_2336: *layout = {2336, 0x0C, kDiscCdRomXa}; return true;
    case kCueMode2_2352: *layout = {2352, 0x0F, kDiscCdRomXa}; return true;
    case kCueCdi2336: *layout = {2336, 0x0C, kDiscCdi}; return true;
    case kCueCdi2352: *layout = {2352, 0x0F, kDiscCdi}; return true;
    default: return false;
  }
}

// The mode of a track from its first stored sector. A sector that is not there in full (the
// track starts past the end of the file) has no sync pattern to show, so it counts as one
// without: mode 0.
std::uint8_t FirstSectorMode(platform::Handle file, std::uint64_t offset,
                             std::uint32_t bytesPerSector) {
  std::uint8_t head[32] = {};
  const std::uint32_t need = bytesPerSector == 2336 ? 8 : 32;
  std::uint32_t got = 0;
  if (!platform::ReadFileAt(file, offset, head, need, &got) || got < need) return kModeNoSync;
  // A 2336-byte sector starts with its sub-header; bit 0x20 of the submode byte is Form 2.
  if (bytesPerSector == 2336) return (head[2] & 0x20) ? kMode2Form2 : kMode2Form1;
  return DetectSectorMode(head, sizeof head);
}

std::uint64_t FileSize(platform::Handle file) {
  std::uint64_t size = 0;
  return platform::GetFileSize(file, &size) ? size : 0;
}

std::uint32_t Sectors(std::uint64_t bytes, std::uint32_t bytesPerSector) {
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>(bytes / bytesPerSector, std::uint64_t{0xFFFFFFFF}));
}

bool HasExtension(const std::wstring& path, const wchar_t* extension) {
  const std::size_t dot = path.rfind(L'.');
  if (dot == std::wstring::npos) return false;
  for (std::size_t i = dot + 1; i < path.size(); ++i)
    if (platform::IsPathSeparator(path[i])) return false;
  const std::wstring found = path.substr(dot + 1);
  if (found.size() != std::wcslen(extension)) return false;
  for (std::size_t i = 0; i < found.size(); ++i)
    if (FoldAscii(found[i]) != extension[i]) return false;
  return true;
}

// The PCM check of a RIFF file: 16-bit stereo at 44100 Hz, its samples right behind the
// canonical 44-byte header. Fills *sectors; 0 with errorText filled or empty on a refusal.
int CheckPcmWave(const std::uint8_t* head, std::uint64_t fileSize, std::uint32_t* sectors,
                 wchar_t* errorText) {
  if (std::memcmp(head + 8, "WAVE", 4) != 0) return 0;
  const std::uint16_t channels = bytes::GetLe16(head + 22);
  const std::uint32_t rate = bytes::GetLe32(head + 24);
  const std::uint16_t bits = bytes::GetLe16(head + 34);
  if (channels != 2 || rate != 44100 || bits != 16) {
    SetErrorText(errorText,
                 platform::FormatText(L"Unsupported format: channels=%d samplerate=%d bps=%d",
                                      {int{channels}, rate, int{bits}}));
    return 0;
  }
  // A header that claims more samples than the file holds (a stream written without knowing
  // its length says 0xFFFFFFFF) would put the lead-out past the end: the file decides then.
  const std::uint64_t stored = fileSize > kWaveHeaderSize ? fileSize - kWaveHeaderSize : 0;
  *sectors = Sectors(std::min<std::uint64_t>(bytes::GetLe32(head + 40), stored), 2352);
  return 1;
}

}  // namespace

int DescribeDataTracks(MountDescriptor* d, const CueSheet& sheet) {
  const std::size_t n = sheet.tracks.size();
  // The extent table counts its entries in 16 bits.
  if (n == 0 || n > 0xFFFF) return 0;
  const platform::Handle file = d->imageFile;
  const std::uint64_t fileSize = FileSize(file);
  std::uint8_t* table = AllocExtentTable(static_cast<std::uint16_t>(n));
  if (!table) return 0;
  d->extentTable = table;
  bytes::PutLe16(table, 1);

  const std::int32_t firstMode = sheet.tracks[0].mode;
  std::uint32_t sectorCount = 0;
  DataLayout layout{};
  if (firstMode == kCueAudio) {
    // One audio extent over the whole file; the sheet's later tracks are not described.
    sectorCount = Sectors(fileSize, 2352);
    SetExtent(table, 0, {kModeAudio, 0, 0, sectorCount, 2352, 0});
  } else if (firstMode == kCueMode1_2048) {
    // The single entry stays all zero: user data only, laid out as a plain image.
    sectorCount = Sectors(fileSize, 2048);
  } else if (LayoutOf(firstMode, &layout)) {
    sectorCount = Sectors(fileSize, layout.bytesPerSector);
    // The disc's sector n is the file's sector n: a track runs from its INDEX 01 (the first
    // from 0) to the next track's, gaps included, whatever the track's own mode word says.
    for (std::size_t i = 0; i < n; ++i) {
      Extent e;
      e.firstSector = i == 0 ? 0 : static_cast<std::uint32_t>(sheet.tracks[i].index1);
      e.endSector =
          i + 1 < n ? static_cast<std::uint32_t>(sheet.tracks[i + 1].index1) : sectorCount;
      e.bytesPerSector = layout.bytesPerSector;
      e.flags = layout.flags;
      e.fileOffset = std::uint64_t{e.firstSector} * layout.bytesPerSector;
      e.mode = FirstSectorMode(file, e.fileOffset, layout.bytesPerSector);
      SetExtent(table, i, e);
    }
    bytes::PutLe16(table, static_cast<std::uint16_t>(n));
    if (!BuildDataToc(d, sheet, sectorCount, layout.discType)) return 0;
  } else {
    return 0;  // CDG, or a mode word nobody knows
  }
  d->sectorSize = firstMode == kCueMode1_2048 ? 2048 : 2352;
  d->sectorCount = sectorCount;
  d->mediaKind = firstMode == kCueMode1_2048 ? kMediaDvd : kMediaCd;
  d->cdText = BuildCdText(sheet, nullptr);  // nothing for a BINARY sheet
  return 1;
}

int DescribeAudioFile(MountDescriptor* d, const CueSheet& sheet, const std::wstring& audioPath,
                      void* passThrough, wchar_t* errorText) {
  const platform::Handle file = d->imageFile;
  std::uint8_t head[kWaveHeaderSize] = {};
  std::uint32_t got = 0;
  if (!platform::ReadFile(file, head, sizeof head, &got) || got < sizeof head) {
    const std::uint32_t code = platform::GetLastError();
    SetErrorText(errorText, platform::FormatText(L"Read file error (%d,%d), errorcode=%d",
                                                 {got, kWaveHeaderSize, code}));
    return 0;
  }
  platform::SetFilePointer(file, 0, platform::SeekOrigin::Begin);

  std::uint64_t samples = 0;
  std::uint32_t sectors = 0;
  std::uint8_t kind = 0;
  if (HasExtension(audioPath, L"m4a")) {
    // MP4 boxes can come in any order: the name decides, not the first bytes.
    std::FILE* stream = platform::OpenReadStream(audioPath);
    if (!stream) return 0;
    const int result = BuildAlacTrack(stream, d, audioPath.c_str(), passThrough, errorText);
    std::fclose(stream);
    if (result != BuildDone) return result;
    kind = kImageAlac;
  } else if (std::memcmp(head, "RIFF", 4) == 0) {
    if (!CheckPcmWave(head, FileSize(file), &sectors, errorText)) return 0;
    kind = kImageWave;
  } else {
    using Builder = int (*)(platform::Handle, MountDescriptor*, const wchar_t*, void*, wchar_t*);
    Builder build = nullptr;
    if (std::memcmp(head, "fLaC", 4) == 0) {
      build = BuildFlacTrack, kind = kImageFlac;
    } else if (std::memcmp(head, "MAC ", 4) == 0) {
      build = BuildApeTrack, kind = kImageApe;
    } else if (std::memcmp(head, "wvpk", 4) == 0 || std::memcmp(head, "MZP\0", 4) == 0) {
      build = BuildWavPackTrack, kind = kImageWavPack;
    } else if (std::memcmp(head, "TTA1", 4) == 0) {
      build = BuildTtaTrack, kind = kImageTta;
    } else {
      SetErrorText(errorText, platform::FormatText(L"Unknown format, file signature=%08X",
                                                   {bytes::GetLe32(head)}));
      return 0;
    }
    const int result = build(file, d, audioPath.c_str(), passThrough, errorText);
    if (result != BuildDone) return result;
  }
  // From here the descriptor owns what the builder made.
  d->imageKind = kind;
  if (kind == kImageFlac)
    samples = d->ParamU64(104);
  else if (kind != kImageWave)
    samples = d->ParamU32(80);
  if (kind != kImageWave) sectors = Sectors(samples, kSamplesPerSector);

  if (kind == kImageWave) {
    // The driver reads the samples through one audio extent that starts behind the header.
    d->extentTable = AllocExtentTable(1);
    if (!d->extentTable) return 0;
    SetExtent(d->extentTable, 0, {kModeAudio, 0, 0, sectors, 2352, kWaveHeaderSize});
  }
  if (!BuildAudioToc(d, sheet, sectors)) return 0;
  d->cdText = BuildCdText(sheet, nullptr);
  return 1;
}
