#include "formats/nrg.h"

#include <cstring>
#include <string>

#include "mounting/cd_geometry.h"
#include "mounting/reader.h"
#include "mounting/tables.h"
#include "platform/bytes.h"
#include "platform/files.h"
#include "platform/owned.h"

namespace {

// A chunk area is a few kilobytes; a footer that points much further back is not believed.
constexpr std::uint64_t kMaxChunkArea = 16u << 20;
constexpr std::size_t kDaoHeadSize = 22;
// A CD holds at most 99 tracks; the tables are sized for no more.
constexpr std::size_t kMaxTracks = 99;

bool Is(const std::uint8_t* id, const char* name) { return std::memcmp(id, name, 4) == 0; }

std::uint8_t FromBcd(std::uint8_t b) {
  return ((b >> 4) <= 9 && (b & 0x0F) <= 9) ? static_cast<std::uint8_t>((b >> 4) * 10 + (b & 0x0F))
                                            : b;
}

// The first chunk's offset from the 12-byte footer, or false when neither version matches.
bool FooterOffset(const std::uint8_t* footer, std::uint64_t* offset) {
  if (Is(footer, "NER5")) {
    *offset = bytes::GetBe64(footer + 4);
    return true;
  }
  if (Is(footer + 4, "NERO")) {
    *offset = bytes::GetBe32(footer + 8);
    return true;
  }
  return false;
}

std::uint8_t ExtentMode(std::uint8_t mode) {
  switch (mode) {
    case 0:
    case 4:
    case 5:
    case 6:
    case 9:
    case 10: return kMode1;
    case 1:
    case 2:
    case 3:
    case 11: return kMode2Form1;
    case 14: return kMode2Form2;
    default: return kModeAudio;
  }
}

std::uint8_t FlagsFor(std::uint16_t size) {
  if (size == 2336) return 0x0C;
  if (size == 2048) return 0x00;
  return 0x0F;
}

void SetError(wchar_t* reason, const std::wstring& text) {
  if (reason) SetErrorText(reason, text);
}

// The bytes of one sector of a track-at-once entry's mode (the modes of the disc-at-once track
// entries); 0 for a mode whose sector size is not known, which refuses the image.
std::uint16_t TaoSectorSize(std::uint32_t mode) {
  switch (mode) {
    case 0:  // Mode 1, user data only
    case 2:  // Mode 2 Form 1, user data only
      return 2048;
    case 3:  // Mode 2 (XA, video CDs) without sync and header: sub-header, data, EDC and ECC
      return 2336;
    case 5:
    case 6:  // whole Mode 1 sectors
    case 7:  // audio
      return 2352;
    default: return 0;
  }
}

// The highest sector a track may end at: LbaToMsf adds 150 to a signed 32-bit number.
constexpr std::uint64_t kMaxTaoSector = 0x7FFFFFFFu - 150;

// Turns a track-at-once image's ETNF/ETN2 entries into the sessions and tracks a disc-at-once
// image gives, so that the TOC and the consistency check treat both alike. Each SINF takes the
// next SINF-count entries as one session, in order.
//
// The start sector of an entry is read as the track's first sector (its INDEX 01) on the whole
// disc, counted from sector 0 where the first session's first track starts: the address the TOC
// shows, not one relative to the session or to the previous track. The sectors between the
// end of one track's data and the next track's start are not in the file: the 150-sector gap
// before every track after the first in a session, and the lead-out, lead-in and pre-gap
// between sessions. A track that starts before the previous one ends refuses the image.
bool SettleTrackAtOnce(NrgState* s) {
  if (s->taoTracks.empty()) return true;
  if (!s->sessions.empty() || !s->tracks.empty()) return false;  // both kinds of track list
  std::size_t next = 0;
  std::uint64_t previousEnd = 0;
  for (const std::uint32_t count : s->sinfTracks) {
    if (count == 0 || count > s->taoTracks.size() - next) return false;
    NrgSession session;
    std::uint8_t control = 0;
    for (std::size_t k = next; k < next + count; ++k) {
      const NrgTaoTrack& t = s->taoTracks[k];
      const std::uint16_t size = TaoSectorSize(t.mode);
      if (size == 0) return false;
      const std::uint64_t sectors = t.length / size;
      if (sectors == 0 || t.start < previousEnd || t.start + sectors > kMaxTaoSector) return false;
      control = ExtentMode(static_cast<std::uint8_t>(t.mode)) == kModeAudio ? 0x0 : 0x4;
      const auto adr = static_cast<std::uint8_t>(control << 4 | 1);
      if (k == next) session.entries.push_back({{adr, 0, 0}, t.start - 150});
      const auto number = static_cast<std::uint8_t>(k + 1);
      session.entries.push_back({{adr, number, 1}, t.start});
      NrgTrack track;
      track.session = static_cast<std::uint32_t>(s->sessions.size());
      track.mode = static_cast<std::uint8_t>(t.mode);
      track.sectorSize = size;
      track.index0 = track.index1 = t.offset;
      track.end = t.offset + sectors * size;
      s->tracks.push_back(track);
      previousEnd = t.start + sectors;
    }
    const auto leadOut = static_cast<std::uint32_t>(previousEnd);
    session.entries.push_back({{static_cast<std::uint8_t>(control << 4 | 1), 0xAA, 1}, leadOut});
    if (leadOut > s->totalBlocks) s->totalBlocks = leadOut;
    s->sessions.push_back(std::move(session));
    next += count;
  }
  if (next != s->taoTracks.size()) return false;
  s->daoChunks = static_cast<std::uint32_t>(s->sessions.size());
  s->trackAtOnce = true;
  return true;
}

// Each track's position in its session: its index minus the tracks of earlier sessions. False
// when a track's session or position has no cue entry.
bool TrackPositions(const NrgState& state, std::vector<std::size_t>* position) {
  const auto& tracks = state.tracks;
  position->assign(tracks.size(), 0);
  std::vector<std::size_t> seen(state.sessions.size() + 1, 0);
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    if (tracks[i].session >= state.sessions.size()) return false;
    (*position)[i] = seen[tracks[i].session]++;
    if ((*position)[i] + 2 >= state.sessions[tracks[i].session].entries.size()) return false;
  }
  return true;
}

std::uint8_t* WriteExtents(const std::vector<Extent>& extents) {
  std::uint8_t* table = AllocExtentTable(static_cast<std::uint16_t>(extents.size()));
  if (!table) return nullptr;
  for (std::size_t i = 0; i < extents.size(); ++i) SetExtent(table, i, extents[i]);
  return table;
}

// A track-at-once image: one extent per track over the sectors its data holds, and a gap
// extent over the sectors the file does not hold before the next track.
std::uint8_t* BuildTaoExtents(const NrgState& state, const std::vector<std::size_t>& position) {
  std::vector<Extent> extents;
  for (std::size_t i = 0; i < state.tracks.size(); ++i) {
    const NrgTrack& t = state.tracks[i];
    if (t.sectorSize == 0 || t.end < t.index1) return nullptr;
    const std::uint32_t first = state.sessions[t.session].entries[position[i] + 1].sector;
    const std::uint64_t end = first + (t.end - t.index1) / t.sectorSize;
    if (end > kMaxTaoSector) return nullptr;
    if (!extents.empty()) {
      if (extents.back().endSector > first) return nullptr;
      if (extents.back().endSector < first) {
        Extent gap;
        gap.mode = extents.back().mode;
        gap.flags = extents.back().flags;
        gap.firstSector = extents.back().endSector;
        gap.endSector = first;
        extents.push_back(gap);
      }
    }
    extents.push_back({ExtentMode(t.mode), FlagsFor(t.sectorSize), first,
                       static_cast<std::uint32_t>(end), t.sectorSize, t.index1});
  }
  // A lone track at sector 0 and offset 0 in the medium's own sector size maps one to one.
  const std::uint16_t plain = state.mediaType == 1 ? 2352 : 2048;
  if (extents.size() == 1 && extents[0].fileOffset == 0 && extents[0].firstSector == 0 &&
      extents[0].bytesPerSector == plain)
    return nullptr;
  return WriteExtents(extents);
}

}  // namespace

bool NrgStateConsistent(const NrgState& s) {
  // The TOC is sized from the track records and SINF count and filled from the cue entries, and
  // extents look cue entries up by the tracks' session ordinals: all must agree.
  if (s.sessions.empty() || s.tracks.empty()) return false;
  if (s.sessions.size() != s.daoChunks || s.sinfCount != s.sessions.size()) return false;
  if (s.sessions.size() > 99 || s.tracks.size() > kMaxTracks) return false;
  std::vector<int> perSession(s.sessions.size(), 0);
  for (const auto& t : s.tracks) ++perSession[t.session];
  for (std::size_t i = 0; i < s.sessions.size(); ++i)
    if (s.sessions[i].TrackCount() < 1 || s.sessions[i].TrackCount() != perSession[i]) return false;
  return true;
}

bool ParseNrgChunkArea(const std::uint8_t* area, std::size_t size, NrgState* state) {
  std::size_t at = 0;
  while (size - at >= 4) {
    const std::uint8_t* id = area + at;
    // A version 1 footer is 8 bytes, so the last 12 bytes of the file hold END!'s size field:
    // the area may end right after its identifier.
    if (Is(id, "END!")) return SettleTrackAtOnce(state);
    if (size - at < 8) return false;
    const std::uint32_t length = bytes::GetBe32(area + at + 4);
    at += 8;
    if (length > size - at) return false;
    const std::uint8_t* p = area + at;
    if (Is(id, "CUES") || Is(id, "CUEX")) {
      const bool bcd = Is(id, "CUES");
      NrgSession session;
      for (std::uint32_t e = 0; e + 8 <= length; e += 8) {
        const std::uint8_t* c = p + e;
        NrgCueEntry entry;
        entry.bytes[0] = c[0];
        entry.bytes[1] = c[1];
        entry.bytes[2] = c[2];
        if (bcd)
          entry.sector = static_cast<std::uint32_t>((FromBcd(c[5]) * 60 + FromBcd(c[6])) * 75 +
                                                    FromBcd(c[7]) - 150);
        else
          entry.sector = bytes::GetBe32(c + 4);
        if (c[1] != 0 && c[2] != 1) continue;
        if (c[1] == 0xAA && entry.sector > state->totalBlocks) state->totalBlocks = entry.sector;
        session.entries.push_back(entry);
        if (session.entries.size() > kMaxTracks + 2) return false;
      }
      state->sessions.push_back(std::move(session));
      if (state->sessions.size() > 99) return false;
    } else if (Is(id, "DAOI") || Is(id, "DAOX")) {
      const bool wide = Is(id, "DAOX");
      const std::size_t entrySize = wide ? 42 : 30;
      if (length < kDaoHeadSize || (length - kDaoHeadSize) % entrySize != 0) return false;
      state->daoHeadByte = p[18];
      for (std::size_t e = kDaoHeadSize; e < length; e += entrySize) {
        const std::uint8_t* t = p + e;
        NrgTrack track;
        track.session = state->daoChunks;
        track.sectorSize = bytes::GetBe16(t + 12);
        track.mode = t[14];
        if (wide) {
          track.index0 = bytes::GetBe64(t + 18);
          track.index1 = bytes::GetBe64(t + 26);
          track.end = bytes::GetBe64(t + 34);
        } else {
          track.index0 = bytes::GetBe32(t + 18);
          track.index1 = bytes::GetBe32(t + 22);
          track.end = bytes::GetBe32(t + 26);
        }
        state->tracks.push_back(track);
        if (state->tracks.size() > kMaxTracks) return false;
      }
      ++state->daoChunks;
    } else if (Is(id, "ETNF") || Is(id, "ETN2")) {
      // Track-at-once: file offset, length in bytes, mode, start sector and a field not used.
      // ETNF entries are five u32 (20 bytes); ETN2 entries are 32 bytes with a u64 offset and
      // length, then mode and start sector as u32 and 8 bytes not used.
      const bool wide = Is(id, "ETN2");
      const std::size_t entrySize = wide ? 32 : 20;
      if (length % entrySize != 0) return false;
      for (std::size_t e = 0; e < length; e += entrySize) {
        const std::uint8_t* t = p + e;
        NrgTaoTrack track;
        track.offset = wide ? bytes::GetBe64(t) : bytes::GetBe32(t);
        track.length = wide ? bytes::GetBe64(t + 8) : bytes::GetBe32(t + 4);
        const std::uint8_t* rest = t + (wide ? 16 : 8);
        track.mode = bytes::GetBe32(rest);
        track.start = bytes::GetBe32(rest + 4);
        state->taoTracks.push_back(track);
        if (state->taoTracks.size() > kMaxTracks) return false;
      }
    } else if (Is(id, "CDTX")) {
      if (length % kCdTextPackSize != 0 || length + 2 > 0xFFFF) return false;
      state->cdText.assign(std::size_t{length} + 4, 0);
      bytes::PutBe16(state->cdText.data(), static_cast<std::uint16_t>(length + 2));
      std::memcpy(state->cdText.data() + 4, p, length);
    } else if (Is(id, "MTYP")) {
      if (length < 4) return false;
      state->mediaType = bytes::GetBe32(p);
    } else if (Is(id, "SINF")) {
      ++state->sinfCount;
      state->sinfTracks.push_back(length >= 4 ? bytes::GetBe32(p) : 0);
    }
    at += length;
  }
  return false;
}

bool ParseNrgImage(const std::uint8_t* image, std::size_t size, NrgState* state) {
  if (size <= 11) return false;
  std::uint64_t first = 0;
  if (!FooterOffset(image + size - 12, &first) || first > size - 12) return false;
  if (size - 12 - first > kMaxChunkArea) return false;
  return ParseNrgChunkArea(image + first, static_cast<std::size_t>(size - 12 - first), state) &&
         NrgStateConsistent(*state);
}

bool ParseNrgChunks(platform::Handle file, NrgState* state) {
  std::uint64_t size = 0;
  if (!platform::GetFileSize(file, &size) || size <= 11) return false;
  std::uint8_t footer[12];
  std::uint32_t got = 0;
  if (!platform::ReadFileAt(file, size - 12, footer, sizeof footer, &got) || got != sizeof footer)
    return false;
  std::uint64_t first = 0;
  if (!FooterOffset(footer, &first) || first > size - 12) return false;
  const std::uint64_t areaSize = size - 12 - first;
  if (areaSize > kMaxChunkArea) return false;
  std::vector<std::uint8_t> area(static_cast<std::size_t>(areaSize));
  if (areaSize != 0 && (!platform::ReadFileAt(file, first, area.data(),
                                              static_cast<std::uint32_t>(areaSize), &got) ||
                        got != areaSize))
    return false;
  return ParseNrgChunkArea(area.data(), area.size(), state);
}

std::uint8_t* BuildNrgToc(const NrgState& state) {
  const std::size_t s = state.sinfCount;
  const std::size_t t = state.tracks.size();
  const std::size_t d = s <= 1 ? t + 4 * s - 1 : t + 4 * s;
  if (s == 0 || kTocEntrySize * d + 2 > 0xFFFF) return nullptr;
  std::vector<TocEntry> out;
  out.reserve(d);
  int first = 1;
  std::uint8_t firstControl = 0, previousControl = 0;
  for (std::size_t i = 0; i < state.sessions.size(); ++i) {
    const auto& e = state.sessions[i].entries;
    if (e.size() < 2) return nullptr;
    const std::size_t m = e.size();
    const auto session = static_cast<std::uint8_t>(i + 1);
    const std::uint8_t c = e[0].bytes[0] >> 4;
    if (i == 0) firstControl = c;
    if (i > 0) {
      const Msf next = LbaToMsf(static_cast<std::int32_t>(e[0].sector));
      const Msf end = LbaToMsf(static_cast<std::int32_t>(e[m - 1].sector));
      out.push_back({static_cast<std::uint8_t>(i),
                     static_cast<std::uint8_t>(0x50 | previousControl), 0, 0xB0, next.minutes,
                     next.seconds, next.frames, 2, end.minutes, end.seconds, end.frames});
      if (i == 1)
        out.push_back(
            {1, static_cast<std::uint8_t>(0x50 | firstControl), 0, 0xC0, 0, 0, 0, 0, 0x5F, 0, 0});
    }
    const auto adr = static_cast<std::uint8_t>(0x10 | c);
    out.push_back({session, adr, 0, 0xA0, 0, 0, 0, 0, static_cast<std::uint8_t>(first),
                   static_cast<std::uint8_t>(i > 0 ? 0x20 : 0), 0});
    out.push_back({session, adr, 0, 0xA1, 0, 0, 0, 0,
                   static_cast<std::uint8_t>(first + state.sessions[i].TrackCount() - 1), 0, 0});
    const Msf leadOut = LbaToMsf(static_cast<std::int32_t>(e[m - 1].sector));
    out.push_back(
        {session, adr, 0, 0xA2, 0, 0, 0, 0, leadOut.minutes, leadOut.seconds, leadOut.frames});
    for (std::size_t k = 1; k + 1 < m; ++k) {
      const Msf at = LbaToMsf(static_cast<std::int32_t>(e[k].sector));
      out.push_back({session, static_cast<std::uint8_t>(0x10 | (e[k].bytes[0] >> 4)), 0,
                     static_cast<std::uint8_t>(first + k - 1), 0, 0, 0, 0, at.minutes, at.seconds,
                     at.frames});
    }
    first += static_cast<int>(m - 2);
    previousControl = c;
  }
  if (out.size() != d) return nullptr;
  return WriteRawToc(static_cast<std::uint8_t>(s), out);
}

std::uint8_t* BuildNrgExtents(const NrgState& state) {
  const auto& tracks = state.tracks;
  if (tracks.empty()) return nullptr;
  std::vector<std::size_t> position;
  if (!TrackPositions(state, &position)) return nullptr;
  if (state.trackAtOnce) return BuildTaoExtents(state, position);
  auto sectorOf = [&](std::size_t i) {
    return state.sessions[tracks[i].session].entries[position[i] + 1].sector;
  };
  auto followingSector = [&](std::size_t i) {
    return state.sessions[tracks[i].session].entries[position[i] + 2].sector;
  };

  std::vector<Extent> extents;
  for (std::size_t i = 0; i < tracks.size();) {
    const std::uint8_t mode = ExtentMode(tracks[i].mode);
    std::size_t last = i;
    // One run, one stride and one mode: a Mode 1 track of 2048-byte sectors followed back to
    // back by audio of 2352 must not be read with the audio's stride.
    // Nor may a run cross into the next session: the sectors between two sessions are not in
    // the file, however closely the sessions' data follow each other there.
    while (last + 1 < tracks.size() && tracks[last + 1].index1 == tracks[last].end &&
           tracks[last + 1].sectorSize == tracks[i].sectorSize &&
           ExtentMode(tracks[last + 1].mode) == mode &&
           tracks[last + 1].session == tracks[i].session)
      ++last;
    Extent data;
    data.mode = mode;
    data.flags = FlagsFor(tracks[last].sectorSize);
    data.firstSector = sectorOf(i);
    data.endSector = followingSector(last);
    data.bytesPerSector = tracks[last].sectorSize;
    data.fileOffset = tracks[i].index1;
    extents.push_back(data);
    if (last + 1 < tracks.size()) {
      Extent gap;
      gap.mode = data.mode;
      gap.flags = data.flags;
      gap.firstSector = data.endSector;
      gap.endSector = sectorOf(last + 1);
      extents.push_back(gap);
    }
    i = last + 1;
  }
  if (extents.size() == 1 && extents[0].fileOffset == 0) return nullptr;
  return WriteExtents(extents);
}

ReadResult ReadNrgImage(MountDescriptor* descriptor, const wchar_t* path, void* /*passThrough*/,
                        wchar_t* reason) {
  FileHandle file(platform::OpenFileForRead(path));
  if (!file.Valid()) return ReadResult::kFailed;
  NrgState state;
  const std::wstring parseFailed = L"Failed to parse .nrg";
  if (!ParseNrgChunks(file.h, &state)) {
    SetError(reason, parseFailed);
    return ReadResult::kFailed;
  }
  // Before the consistency check: an image without a kept lead-out entry has one cue entry
  // fewer than its tracks need, and must be told apart by its own text.
  if (state.totalBlocks == 0) {
    SetError(reason, L"TotalBlocks is 0");
    return ReadResult::kFailed;
  }
  if (!NrgStateConsistent(state)) {
    SetError(reason, parseFailed);
    return ReadResult::kFailed;
  }
  HeapBlock text;
  if (!state.cdText.empty()) {
    text.p = static_cast<std::uint8_t*>(platform::HeapAllocZero(state.cdText.size()));
    if (!text.p) return ReadResult::kFailed;
    std::memcpy(text.p, state.cdText.data(), state.cdText.size());
  }
  HeapBlock toc;
  toc.p = BuildNrgToc(state);
  HeapBlock extents;
  extents.p = BuildNrgExtents(state);

  const std::uint32_t m = state.mediaType;
  descriptor->mediaKind = m == 1 ? kMediaCd : (m & 0x0FF00000) ? kMediaBd : kMediaDvd;
  descriptor->imageFile = file.Release();
  descriptor->imageKind = kImageNero;
  descriptor->cdText = text.Release();
  descriptor->rawToc = toc.Release();
  descriptor->extentTable = extents.Release();
  descriptor->sessionCount = static_cast<std::uint8_t>(state.sinfCount);
  descriptor->sectorSize = descriptor->mediaKind == kMediaCd ? 2352 : 2048;
  descriptor->sectorCount = state.totalBlocks;
  return ReadResult::kDone;
}
