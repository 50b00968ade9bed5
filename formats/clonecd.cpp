#include "formats/clonecd.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "mounting/pack_crc.h"
#include "mounting/tables.h"
#include "platform/bytes.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/owned.h"
#include "platform/profile.h"

namespace {

constexpr std::uint32_t kValueSize = 256;

class Reader {
 public:
  explicit Reader(const std::wstring& path) : profile_(path) {}

  // The value, or false when the key is missing (an empty value counts as missing).
  bool Get(const char* section, const char* key, const char* defaultValue) {
    return profile_.GetString(section, key, defaultValue, value_, kValueSize) != 0;
  }
  bool Number(const char* section, const char* key, int base, unsigned long* out,
              const char* defaultValue = "") {
    if (!Get(section, key, defaultValue)) return false;
    *out = std::strtoul(value_, nullptr, base);
    return true;
  }
  const char* Value() const { return value_; }

 private:
  platform::ProfileFile profile_;
  char value_[kValueSize] = {};
};

std::uint32_t SectorOf(const std::uint8_t* d) {
  return static_cast<std::uint32_t>(d[8] * 4500 + d[9] * 75 + d[10] - 150);
}

std::uint8_t TrackTypeHint(Reader& ccd, std::uint8_t adr, std::uint8_t control,
                           std::uint8_t point) {
  std::uint8_t hint = control == 0 ? 1 : 0;
  if (adr == 1 && point <= 99) {
    char section[32];
    std::snprintf(section, sizeof section, "TRACK %d", point);
    unsigned long mode = 0;
    if (!ccd.Number(section, "MODE", 10, &mode)) return 0;
    if (mode == 0)
      hint = 1;
    else if (mode == 1)
      hint = 2;
    else if (mode == 2)
      hint = 3;
  }
  return hint;
}

}  // namespace

std::uint32_t LeadOutSector(const std::uint8_t* toc) {
  if (!toc) return 0;
  const std::size_t count = (RawTocSize(toc) - 4) / kTocEntrySize;
  std::uint32_t sector = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* d = toc + 4 + kTocEntrySize * i;
    if (d[3] == 0xA2) sector = SectorOf(d);
  }
  return sector;
}

std::uint8_t ReadSectorMode(platform::Handle file, std::uint64_t offset) {
  std::uint8_t head[32];
  std::uint32_t got = 0;
  if (!platform::ReadFileAt(file, offset, head, sizeof head, &got) || got < sizeof head)
    return kModeNoSync;
  return DetectSectorMode(head, sizeof head);
}

std::uint8_t* ParseCcdFile(const std::wstring& path, MountDescriptor* descriptor) {
  Reader ccd(path);
  unsigned long version = 0, entries = 0, sessions = 0;
  if (!ccd.Number("CloneCD", "Version", 10, &version) ||
      !ccd.Number("Disc", "TocEntries", 10, &entries) ||
      !ccd.Number("Disc", "Sessions", 10, &sessions))
    return nullptr;
  const auto v = static_cast<std::uint16_t>(version);
  const auto e = static_cast<std::uint16_t>(entries);
  const auto lastSession = static_cast<std::uint8_t>(sessions);

  const std::size_t tocSize = kTocEntrySize * e + 4;
  HeapBlock toc(tocSize);
  if (!toc.p) return nullptr;
  bytes::PutBe16(toc.p, static_cast<std::uint16_t>(tocSize - 2));
  toc.p[2] = 1;
  toc.p[3] = lastSession;

  std::uint8_t scrambled = 0;
  if (v < 2) {
    unsigned long value = 0;
    ccd.Number("Disc", "DataTracksScrambled", 10, &value, "1");
    scrambled = static_cast<std::uint8_t>(value);
  }

  unsigned long textLength = 0;
  ccd.Number("Disc", "CDTextLength", 10, &textLength, "0");
  const auto length = static_cast<std::uint16_t>(textLength);
  // Owned here until the whole parse has succeeded: a failing parse leaves nothing behind.
  HeapBlock text;
  if (length != 0) {
    if (length % kCdTextPackSize != 0) return nullptr;
    text.p = static_cast<std::uint8_t*>(platform::HeapAllocZero(std::size_t{length} + 4));
    if (!text.p) return nullptr;
    bytes::PutBe16(text.p, static_cast<std::uint16_t>(length + 2));
    for (int i = 0; i < length / static_cast<int>(kCdTextPackSize); ++i) {
      char key[32];
      std::snprintf(key, sizeof key, "Entry %d", i);
      if (!ccd.Get("CDText", key, "")) return nullptr;
      unsigned int b[16];
      const char* value = ccd.Value();
      std::size_t chars = 0;
      while (value[chars]) ++chars;
      if (chars < 47 || std::sscanf(value, "%x %x %x %x %x %x %x %x %x %x %x %x %x %x %x %x", &b[0],
                                    &b[1], &b[2], &b[3], &b[4], &b[5], &b[6], &b[7], &b[8], &b[9],
                                    &b[10], &b[11], &b[12], &b[13], &b[14], &b[15]) != 16)
        return nullptr;
      std::uint8_t* pack = text.p + 4 + kCdTextPackSize * i;
      for (int j = 0; j < 16; ++j) pack[j] = static_cast<std::uint8_t>(b[j]);
      // A stored CRC is never trusted: it is computed afresh.
      PackCrc(pack);
    }
  }

  static constexpr struct {
    const char* key;
    int base;
  } kKeys[] = {{"Session", 10}, {"Point", 16}, {"ADR", 16},  {"Control", 16},
               {"TrackNo", 10}, {"AMin", 10},  {"ASec", 10}, {"AFrame", 10},
               {"Zero", 10},    {"PMin", 10},  {"PSec", 10}, {"PFrame", 10}};
  for (int i = 0; i < e; ++i) {
    char section[32];
    std::snprintf(section, sizeof section, "Entry %d", i);
    unsigned long f[12];
    for (int k = 0; k < 12; ++k)
      if (!ccd.Number(section, kKeys[k].key, kKeys[k].base, &f[k])) return nullptr;
    std::uint8_t* d = toc.p + 4 + kTocEntrySize * i;
    const auto adr = static_cast<std::uint8_t>(f[2] & 0x0F);
    const auto control = static_cast<std::uint8_t>(f[3] & 0x0F);
    d[0] = static_cast<std::uint8_t>(f[0]);
    d[1] = static_cast<std::uint8_t>((adr << 4) | control);
    d[2] = static_cast<std::uint8_t>(f[4]);
    d[3] = static_cast<std::uint8_t>(f[1]);
    for (int k = 5; k < 12; ++k) d[k - 1] = static_cast<std::uint8_t>(f[k]);
    if (v > 2) d[2] = TrackTypeHint(ccd, adr, control, d[3]);
  }

  descriptor->sessionCount = lastSession;
  descriptor->dataTracksScrambled = scrambled;
  descriptor->cdText = text.Release();
  return toc.Release();
}

std::uint8_t* BuildSessionExtents(platform::Handle sectorFile, std::uint8_t* toc) {
  struct Session {
    std::uint32_t start, leadOut;
    std::uint8_t hint;
  };
  std::vector<Session> sessions;
  const std::size_t count = (RawTocSize(toc) - 4) / kTocEntrySize;
  for (std::size_t i = 0; i < count; ++i) {
    std::uint8_t* d = toc + 4 + kTocEntrySize * i;
    if (d[3] != 0xA2) continue;
    const std::uint32_t leadOut = SectorOf(d);
    d[2] = 0;
    if (i + 1 < count) {
      // The descriptor after a lead-out is taken as the next session's first track.
      const std::uint8_t* next = d + kTocEntrySize;
      sessions.push_back({SectorOf(next), leadOut, next[2]});
      ++i;
    }
  }
  if (sessions.size() < 2) return nullptr;

  std::vector<Extent> extents;
  std::uint64_t offset = 0;
  for (std::size_t f = 0; f < sessions.size();) {
    std::size_t l = f;
    while (l + 1 < sessions.size() && sessions[l + 1].start == sessions[l].leadOut) ++l;
    Extent data;
    data.mode = (sessions[l].hint == 1 || sessions[l].hint == 2)
                    ? sessions[l].hint
                    : ReadSectorMode(sectorFile, offset);
    data.flags = 0x0F;
    data.firstSector = sessions[f].start;
    data.endSector = sessions[l].leadOut;
    data.bytesPerSector = 2352;
    data.fileOffset = offset;
    extents.push_back(data);
    if (l + 1 < sessions.size()) {
      offset +=
          std::uint64_t{static_cast<std::uint32_t>(sessions[l].leadOut - sessions[f].start)} * 2352;
      Extent gap = data;
      gap.firstSector = sessions[l].leadOut;
      gap.endSector = sessions[l + 1].start;
      gap.bytesPerSector = 0;
      extents.push_back(gap);
    }
    f = l + 1;
  }
  if (extents.size() == 1 || extents.size() > 0xFFFF) return nullptr;
  std::uint8_t* table = AllocExtentTable(static_cast<std::uint16_t>(extents.size()));
  if (!table) return nullptr;
  for (std::size_t i = 0; i < extents.size(); ++i) SetExtent(table, i, extents[i]);
  return table;
}

ReadResult ReadCloneCdImage(MountDescriptor* descriptor, const wchar_t* path, void* /*passThrough*/,
                            wchar_t* /*errorText*/) {
  const std::wstring ccdPath(path);
  const std::size_t dot = ccdPath.rfind(L'.');
  if (dot == std::wstring::npos) return ReadResult::kFailed;
  const std::wstring imgPath = ccdPath.substr(0, dot + 1) + L"img";
  const std::wstring subPath = ccdPath.substr(0, dot + 1) + L"sub";

  MountDescriptor parsed = *descriptor;
  HeapBlock toc;
  toc.p = ParseCcdFile(ccdPath, &parsed);
  if (!toc.p) return ReadResult::kFailed;
  HeapBlock text;
  text.p = parsed.cdText;

  FileHandle image;
  image.h = platform::OpenFileForRead(imgPath);
  if (!platform::IsValidHandle(image.h)) return ReadResult::kFailed;
  FileHandle sub;
  sub.h = platform::OpenFileForRead(subPath);

  std::uint8_t* extents = BuildSessionExtents(image.h, toc.p);
  *descriptor = parsed;
  descriptor->extentTable = extents;
  descriptor->sectorCount = LeadOutSector(toc.p);
  descriptor->rawToc = toc.Release();
  descriptor->cdText = text.Release();
  descriptor->imageFile = image.Release();
  descriptor->formatTable = platform::IsValidHandle(sub.h) ? sub.Release() : 0;
  descriptor->sectorSize = 2352;
  descriptor->mediaKind = kMediaCd;
  descriptor->imageKind = kImageCloneCd;
  return ReadResult::kDone;
}
