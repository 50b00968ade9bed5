#include "formats/cue/cue_tracks.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "audio/track_builders.h"
#include "formats/cue/cd_text.h"
#include "formats/cue/cue_toc.h"
#include "mounting/cd_geometry.h"
#include "mounting/format_params.h"
#include "mounting/reader.h"
#include "mounting/tables.h"
#include "platform/bytes.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/paths.h"

namespace {

// How a track of a BINARY file is stored, by its mode word.
struct DataLayout {
  std::uint32_t bytesPerSector;
  std::uint8_t flags;
  std::uint8_t discType;
  bool audio;
};

bool LayoutOf(std::int32_t mode, DataLayout* layout) {
  switch (mode) {
    case kCueAudio: *layout = {2352, 0x00, kDiscCdDaOrRom, true}; return true;
    case kCueMode1_2048: *layout = {2048, 0x00, kDiscCdDaOrRom, false}; return true;
    case kCueMode1_2352: *layout = {2352, 0x0B, kDiscCdDaOrRom, false}; return true;
    case kCueMode2_2336: *layout = {2336, 0x0C, kDiscCdRomXa, false}; return true;
    case kCueMode2_2352: *layout = {2352, 0x0F, kDiscCdRomXa, false}; return true;
    case kCueCdi2336: *layout = {2336, 0x0C, kDiscCdi, false}; return true;
    case kCueCdi2352: *layout = {2352, 0x0F, kDiscCdi, false}; return true;
    default: return false;
  }
}

std::wstring MsfText(std::int64_t frames) {
  return platform::FormatText(L"%02d:%02d:%02d", {static_cast<long long>(frames / 4500),
                                                  static_cast<long long>(frames / 75 % 60),
                                                  static_cast<long long>(frames % 75)});
}

// The refusals of a sheet whose times do not fit its data file.
ReadResult IndexesReversed(wchar_t* reason, std::uint8_t number, const CueTrack& t) {
  SetErrorText(reason, platform::FormatText(L"Track %d: INDEX 00 %s comes after INDEX 01 %s",
                                            {int{number}, MsfText(t.index0), MsfText(t.index1)}));
  return ReadResult::kFailed;
}

ReadResult TrackNotAfter(wchar_t* reason, std::uint8_t number, std::int64_t at,
                         std::uint8_t previousNumber, std::int64_t previous) {
  SetErrorText(reason, platform::FormatText(
                           L"Track %d starts at %s, not after track %d at %s",
                           {int{number}, MsfText(at), int{previousNumber}, MsfText(previous)}));
  return ReadResult::kFailed;
}

ReadResult PastTheEnd(wchar_t* reason, std::uint8_t number, std::int64_t at, std::int64_t held) {
  SetErrorText(reason,
               platform::FormatText(L"Track %d starts at %s, past the end of the data file (%s)",
                                    {int{number}, MsfText(at), MsfText(held)}));
  return ReadResult::kFailed;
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

// The PCM check of a RIFF file: 16-bit stereo at 44100 Hz. The samples are the body of the
// "data" chunk, wherever the writer put it (ffmpeg, sox and rippers put LIST, fact or bext
// chunks before it). Fills *offset and *sectors; false with reason filled or empty on a refusal.
bool CheckPcmWave(platform::Handle file, const std::uint8_t* head, std::uint64_t fileSize,
                  std::uint64_t* offset, std::uint32_t* sectors, wchar_t* reason) {
  if (std::memcmp(head + 8, "WAVE", 4) != 0) return false;
  // Without a "fmt " chunk of its own the canonical header's fields are taken.
  std::uint16_t channels = bytes::GetLe16(head + 22);
  std::uint32_t rate = bytes::GetLe32(head + 24);
  std::uint16_t bits = bytes::GetLe16(head + 34);
  std::uint64_t dataAt = 0, dataSize = 0;
  for (std::uint64_t at = 12; at + 8 <= fileSize;) {
    std::uint8_t chunk[24] = {};
    std::uint32_t got = 0;
    if (!platform::ReadFileAt(file, at, chunk, sizeof chunk, &got) || got < 8) break;
    const std::uint32_t size = bytes::GetLe32(chunk + 4);
    if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16 && got >= 24) {
      channels = bytes::GetLe16(chunk + 10);
      rate = bytes::GetLe32(chunk + 12);
      bits = bytes::GetLe16(chunk + 22);
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      dataAt = at + 8;
      dataSize = size;
      break;
    }
    at += 8 + std::uint64_t{size} + (size & 1);  // chunks are padded to even sizes
  }
  if (channels != 2 || rate != 44100 || bits != 16) {
    SetErrorText(reason,
                 platform::FormatText(L"Unsupported format: channels=%d samplerate=%d bps=%d",
                                      {int{channels}, rate, int{bits}}));
    return false;
  }
  if (dataAt == 0) {
    SetErrorText(reason, L"The WAVE file has no data chunk");
    return false;
  }
  // A header that claims more samples than the file holds (a stream written without knowing
  // its length says 0xFFFFFFFF) would put the lead-out past the end: the file decides then.
  const std::uint64_t stored = fileSize > dataAt ? fileSize - dataAt : 0;
  *offset = dataAt;
  *sectors = Sectors(std::min(dataSize, stored), 2352);
  return true;
}

// Every track of an audio file starts after the one before and inside the file.
ReadResult CheckAudioTimes(const CueSheet& sheet, std::uint32_t sectors, wchar_t* reason) {
  const std::vector<std::uint8_t> numbers = TrackNumbers(sheet);
  for (std::size_t i = 0; i < sheet.tracks.size(); ++i) {
    const CueTrack& t = sheet.tracks[i];
    if (t.hasIndex0 && t.index0 > t.index1) return IndexesReversed(reason, numbers[i], t);
    if (i > 0 && t.index1 <= sheet.tracks[i - 1].index1)
      return TrackNotAfter(reason, numbers[i], t.index1, numbers[i - 1],
                           sheet.tracks[i - 1].index1);
    if (static_cast<std::int64_t>(t.index1) >= sectors && !(i == 0 && t.index1 == 0))
      return PastTheEnd(reason, numbers[i], t.index1, sectors);
  }
  return ReadResult::kDone;
}

}  // namespace

ReadResult DescribeDataTracks(MountDescriptor* d, const CueSheet& sheet, wchar_t* reason) {
  const std::size_t n = sheet.tracks.size();
  if (n == 0) return ReadResult::kFailed;
  DataLayout first{};
  if (!LayoutOf(sheet.tracks[0].mode, &first))
    return ReadResult::kFailed;  // CDG, or a mode word nobody knows
  const platform::Handle file = d->imageFile;
  const std::uint64_t fileSize = FileSize(file);
  const std::vector<std::uint8_t> numbers = TrackNumbers(sheet);

  // Where each track's stored sectors begin in the file: its INDEX 00 when it has one (the
  // pregap is stored with the track it leads into), else its INDEX 01; the first track's at
  // the start of the file. A time is a count of sectors, each of the size of the track it lies
  // in, so the byte offsets add up track by track.
  struct Placed {
    DataLayout layout;
    std::int32_t from;     // file time of the first stored sector
    std::uint64_t offset;  // its byte offset
    std::int64_t shift;    // sectors of PREGAP up to and including this track
  };
  std::vector<Placed> placed(n);
  std::int64_t shift = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const CueTrack& t = sheet.tracks[i];
    Placed& p = placed[i];
    // A track of CDG or an unknown mode word is stored as the first track is.
    if (!LayoutOf(t.mode, &p.layout)) p.layout = first;
    p.from = i == 0 ? 0 : t.hasIndex0 ? t.index0 : t.index1;
    shift += t.pregap;
    p.shift = shift;
    if (t.hasIndex0 && t.index0 > t.index1) return IndexesReversed(reason, numbers[i], t);
    if (i > 0) {
      const Placed& q = placed[i - 1];
      const std::int32_t previous = sheet.tracks[i - 1].index1;
      if (p.from <= previous)
        return TrackNotAfter(reason, numbers[i], p.from, numbers[i - 1], previous);
      p.offset = q.offset + std::uint64_t(p.from - q.from) * q.layout.bytesPerSector;
    } else {
      p.offset = 0;
    }
    // Every index must name a whole sector of the file.
    const std::uint64_t at = p.offset + std::uint64_t(t.index1 - p.from) * p.layout.bytesPerSector;
    // An empty file with one track at 0 is an empty disc, not a track past its end.
    if (at + p.layout.bytesPerSector > fileSize && !(i == 0 && t.index1 == 0)) {
      // The file's length in sectors, from the last track that starts inside it.
      std::size_t j = i;
      while (j > 0 && placed[j].offset > fileSize) --j;
      const std::int64_t held =
          placed[j].from + static_cast<std::int64_t>(
                               (fileSize > placed[j].offset ? fileSize - placed[j].offset : 0) /
                               placed[j].layout.bytesPerSector);
      return PastTheEnd(reason, numbers[i], t.index1, held);
    }
  }

  // A disc of 2048-byte sectors only is laid out as a plain image: one all-zero entry.
  const bool plain = std::all_of(sheet.tracks.begin(), sheet.tracks.end(),
                                 [](const CueTrack& t) { return t.mode == kCueMode1_2048; });
  if (plain) {
    d->extentTable = AllocExtentTable(1);
    if (!d->extentTable) return ReadResult::kFailed;
    d->sectorSize = 2048;
    d->sectorCount = Sectors(fileSize, 2048);
    d->mediaKind = kMediaDvd;
    return ReadResult::kDone;
  }

  // The lead-out: the last track runs to the end of the file.
  const Placed& last = placed.back();
  const std::int64_t leadOut =
      last.from + static_cast<std::int64_t>((fileSize - last.offset) / last.layout.bytesPerSector) +
      last.shift;
  if (leadOut > 0xFFFFFFFF) return ReadResult::kFailed;
  const auto sectorCount = static_cast<std::uint32_t>(leadOut);

  std::vector<Extent> extents;
  std::vector<TocTrack> toc;
  std::uint8_t discType = kDiscCdDaOrRom;
  bool typed = false;
  for (std::size_t i = 0; i < n; ++i) {
    const Placed& p = placed[i];
    const CueTrack& t = sheet.tracks[i];
    const std::int64_t begin = p.from + p.shift;
    const std::int64_t end = i + 1 < n ? placed[i + 1].from + placed[i].shift : leadOut;
    Extent e;
    e.bytesPerSector = p.layout.bytesPerSector;
    e.flags = p.layout.flags;
    if (p.layout.audio) {
      e.mode = kModeAudio;
    } else if (p.layout.bytesPerSector == kUserDataSize) {
      e.mode = kMode1;
    } else {
      e.mode = FirstSectorMode(file, p.offset, p.layout.bytesPerSector);
    }
    e.fileOffset = p.offset;
    // PREGAP sectors are silence or empty sectors the file does not hold.
    if (t.pregap > 0) {
      Extent gap = e;
      gap.firstSector = static_cast<std::uint32_t>(begin - t.pregap);
      gap.endSector = static_cast<std::uint32_t>(begin);
      gap.bytesPerSector = 0;
      gap.fileOffset = 0;
      extents.push_back(gap);
    }
    e.firstSector = static_cast<std::uint32_t>(begin);
    e.endSector = static_cast<std::uint32_t>(end);
    extents.push_back(e);
    toc.push_back({numbers[i], !p.layout.audio, static_cast<std::int32_t>(t.index1 + p.shift)});
    if (!p.layout.audio && !typed) discType = p.layout.discType, typed = true;
  }
  // The extent table counts its entries in 16 bits.
  if (extents.size() > 0xFFFF) return ReadResult::kFailed;
  std::uint8_t* table = AllocExtentTable(static_cast<std::uint16_t>(extents.size()));
  if (!table) return ReadResult::kFailed;
  d->extentTable = table;
  for (std::size_t i = 0; i < extents.size(); ++i) SetExtent(table, i, extents[i]);
  d->rawToc = BuildCueToc(toc, sectorCount, discType);
  if (!d->rawToc) return ReadResult::kFailed;
  d->sectorSize = 2352;
  d->sectorCount = sectorCount;
  d->mediaKind = kMediaCd;
  d->cdText = BuildCdText(sheet, nullptr);  // when the sheet carries texts
  return ReadResult::kDone;
}

ReadResult DescribeAudioFile(MountDescriptor* d, const CueSheet& sheet,
                             const std::wstring& audioPath, void* passThrough, wchar_t* reason) {
  const platform::Handle file = d->imageFile;
  std::uint8_t head[kWaveHeaderSize] = {};
  std::uint32_t got = 0;
  if (!platform::ReadFile(file, head, sizeof head, &got) || got < sizeof head) {
    const std::uint32_t code = platform::GetLastError();
    SetErrorText(reason, platform::FormatText(L"Read file error (%d,%d), errorcode=%d",
                                              {got, kWaveHeaderSize, code}));
    return ReadResult::kFailed;
  }
  platform::SetFilePointer(file, 0, platform::SeekOrigin::Begin);

  std::uint64_t samples = 0, dataOffset = 0;
  std::uint32_t sectors = 0;
  std::uint8_t kind = 0;
  if (HasExtension(audioPath, L"m4a")) {
    // MP4 boxes can come in any order: the name decides, not the first bytes.
    std::FILE* stream = platform::OpenReadStream(audioPath);
    if (!stream) return ReadResult::kFailed;
    const ReadResult result = BuildAlacTrack(stream, d, audioPath.c_str(), passThrough, reason);
    std::fclose(stream);
    if (result != ReadResult::kDone) return result;
    kind = kImageAlac;
  } else if (std::memcmp(head, "RIFF", 4) == 0) {
    if (!CheckPcmWave(file, head, FileSize(file), &dataOffset, &sectors, reason))
      return ReadResult::kFailed;
    kind = kImageWave;
  } else {
    using Builder =
        ReadResult (*)(platform::Handle, MountDescriptor*, const wchar_t*, void*, wchar_t*);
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
      SetErrorText(reason, platform::FormatText(L"Unknown format, file signature=%08X",
                                                {bytes::GetLe32(head)}));
      return ReadResult::kFailed;
    }
    const ReadResult result = build(file, d, audioPath.c_str(), passThrough, reason);
    if (result != ReadResult::kDone) return result;
  }
  // From here the descriptor owns what the builder made.
  d->imageKind = kind;
  if (kind != kImageWave) samples = AudioTotalSamples(*d);
  if (kind != kImageWave) sectors = Sectors(samples, kSamplesPerSector);

  if (kind == kImageWave) {
    // The driver reads the samples through one audio extent that starts at the data chunk.
    d->extentTable = AllocExtentTable(1);
    if (!d->extentTable) return ReadResult::kFailed;
    SetExtent(d->extentTable, 0, {kModeAudio, 0, 0, sectors, 2352, dataOffset});
  }
  if (const ReadResult times = CheckAudioTimes(sheet, sectors, reason); times != ReadResult::kDone)
    return times;
  if (!BuildAudioToc(d, sheet, sectors)) return ReadResult::kFailed;
  d->cdText = BuildCdText(sheet, nullptr);
  return ReadResult::kDone;
}
