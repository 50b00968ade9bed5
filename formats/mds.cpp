#include "formats/mds.h"

#include <cstring>
#include <string>
#include <vector>

#include "mounting/reader.h"
#include "platform/bytes.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/owned.h"
#include "platform/paths.h"

namespace {

constexpr char kSignature[] = "MEDIA DESCRIPTOR";
constexpr std::size_t kHeaderSize = 84;  // through the session table offset
constexpr std::size_t kSessionBlockSize = 24;
constexpr std::size_t kTrackBlockSize = 80;
constexpr std::size_t kNameEntrySize = 16;
// A descriptor file is a few kilobytes; anything near this is not one.
constexpr std::uint64_t kMaxMdsSize = 64u << 20;

bool Within(std::size_t size, std::uint64_t offset, std::uint64_t length) {
  return offset <= size && length <= size - offset;
}

// A zero-terminated name; the end of the file ends it too (the file is read with a zero byte
// after it). False when the name does not start inside the file.
bool ReadName(const std::uint8_t* data, std::size_t size, std::uint32_t offset, bool utf16,
              std::wstring* out) {
  if (offset >= size) return false;
  out->clear();
  if (utf16) {
    for (std::size_t at = offset; at + 1 < size; at += 2) {
      const wchar_t c = static_cast<wchar_t>(bytes::GetLe16(data + at));
      if (c == 0) break;
      out->push_back(c);
      if (out->size() > kMaxPath) break;
    }
    return true;
  }
  std::size_t end = offset;
  while (end < size && data[end] != 0 && end - offset <= kMaxPath) ++end;
  *out = platform::FromAnsiCodePage(
      std::string_view(reinterpret_cast<const char*>(data + offset), end - offset), kMaxPath + 1);
  return true;
}

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

}  // namespace

bool ParseMdsFile(const std::uint8_t* data, std::size_t size, disc::DiscLayout* layout) {
  if (size < kHeaderSize || std::memcmp(data, kSignature, 16) != 0) return false;
  if (data[16] > 1 || data[17] > 5) return false;
  const std::uint8_t type = data[18];
  layout->mediaKind = type <= 2 ? 1 : type <= 0x21 ? 2 : 4;
  layout->sessionCount = bytes::GetLe16(data + 20);
  const std::uint32_t tableOffset = bytes::GetLe32(data + 80);
  if (!Within(size, tableOffset, std::uint64_t{kSessionBlockSize} * layout->sessionCount))
    return false;

  std::size_t totalEntries = 0;
  for (std::uint32_t i = 0; i < layout->sessionCount; ++i) {
    const std::uint8_t* s = data + tableOffset + kSessionBlockSize * i;
    disc::SessionEntry session;
    session.start = static_cast<std::int32_t>(bytes::GetLe32(s));
    session.end = static_cast<std::int32_t>(bytes::GetLe32(s + 4));
    session.number = bytes::GetLe16(s + 8);
    const std::uint8_t blocks = s[10];
    session.firstTrack = bytes::GetLe16(s + 12);
    session.lastTrack = bytes::GetLe16(s + 14);
    const std::uint32_t trackOffset = bytes::GetLe32(s + 20);
    // Blocks may be shared between sessions, so the file size alone does not bound the
    // entries: their TOC must also fit its 16-bit length.
    totalEntries += blocks;
    if (totalEntries > disc::kMaxLayoutEntries) return false;
    if (!Within(size, trackOffset, std::uint64_t{kTrackBlockSize} * blocks)) return false;
    for (std::uint32_t j = 0; j < blocks; ++j) {
      const std::uint8_t* t = data + trackOffset + kTrackBlockSize * j;
      disc::TocEntry e;
      e.mode = t[0];
      e.subchannel = t[1];
      e.adrControl = t[2];
      e.tno = t[3];
      e.point = t[4];
      e.min = t[5];
      e.sec = t[6];
      e.frame = t[7];
      e.zero = t[8];
      e.pmin = t[9];
      e.psec = t[10];
      e.pframe = t[11];
      e.sectorSize = bytes::GetLe16(t + 16);
      e.startSector = bytes::GetLe32(t + 36);
      e.startOffset = bytes::GetLe64(t + 40);
      session.entries.push_back(e);

      const std::uint32_t names = bytes::GetLe32(t + 48);
      const std::uint32_t nameOffset = bytes::GetLe32(t + 52);
      if (names == 0) continue;
      if (!Within(size, nameOffset, std::uint64_t{kNameEntrySize} * names)) return false;
      if (!layout->hasImageFileName) {
        const std::uint8_t* entry = data + nameOffset;
        if (!ReadName(data, size, bytes::GetLe32(entry), (entry[4] & 0x0F) == 1,
                      &layout->imageFileName))
          return false;
        layout->hasImageFileName = true;
      }
    }
    layout->sessions.push_back(std::move(session));
  }
  // Every session needs a first track: the extent table starts each group there.
  for (const auto& session : layout->sessions)
    if (!session.FirstTrack()) return false;
  return true;
}

std::wstring MdfPathFor(const std::wstring& mdsPath, const std::wstring& name,
                        std::wstring* error) {
  error->clear();
  std::wstring joined;
  if (!name.empty() && name[0] == L'*') {
    const std::size_t dot = mdsPath.rfind(L'.');
    if (dot == std::wstring::npos) {
      *error = platform::FormatText(L"Invalid mdf file: %s", {mdsPath});
      return {};
    }
    joined = mdsPath.substr(0, dot) + name.substr(1);
  } else {
    // The two backslashes that open a network path do not end a folder name.
    const std::size_t first = mdsPath.rfind(L"\\\\", 0) == 0 ? 2 : 0;
    std::size_t separator = std::wstring::npos;
    for (std::size_t i = mdsPath.size(); i > first; --i)
      if (IsSeparator(mdsPath[i - 1])) {
        separator = i - 1;
        break;
      }
    joined = separator == std::wstring::npos ? name : mdsPath.substr(0, separator + 1) + name;
  }
  if (joined.size() > kMaxPath) {
    // Too long for the path buffer: reported as the system reports such a name.
    *error =
        platform::FormatText(L"Open mdf file:%s failure, ErrorCode=%d",
                             {joined, static_cast<unsigned>(platform::ERROR_FILENAME_EXCED_RANGE)});
    return {};
  }
  return joined;
}

ReadResult ReadMdsImage(MountDescriptor* descriptor, const wchar_t* path, void* /*passThrough*/,
                        wchar_t* reason) {
  const std::wstring mdsPath(path);
  std::vector<std::uint8_t> file;
  {
    FileHandle f(platform::OpenFileForRead(mdsPath));
    if (!f.Valid()) return ReadResult::kFailed;
    std::uint64_t size = 0;
    if (!platform::GetFileSize(f.h, &size) || size == 0) return ReadResult::kFailed;
    if (size > kMaxMdsSize) {
      SetErrorText(reason, L"Failed to parse .mds");
      return ReadResult::kFailed;
    }
    file.resize(static_cast<std::size_t>(size));
    std::uint32_t got = 0;
    if (!platform::ReadFileAt(f.h, 0, file.data(), static_cast<std::uint32_t>(size), &got) ||
        got != size)
      return ReadResult::kFailed;
  }

  disc::DiscLayout layout;
  if (!ParseMdsFile(file.data(), file.size(), &layout)) {
    SetErrorText(reason, L"Failed to parse .mds");
    return ReadResult::kFailed;
  }
  file = {};
  if (!layout.hasImageFileName) {
    SetErrorText(reason, L"no .mdf file found");
    return ReadResult::kFailed;
  }
  std::wstring error;
  const std::wstring mdfPath = MdfPathFor(mdsPath, layout.imageFileName, &error);
  if (!error.empty()) {
    SetErrorText(reason, error);
    return ReadResult::kFailed;
  }

  // The tables before the file: a table that cannot be built leaves nothing open.
  HeapBlock extents;
  extents.p = BuildExtentTable(layout);
  HeapBlock toc;
  toc.p = BuildRawToc(layout);
  const bool needsToc = layout.mediaKind == 1 &&
                        !(layout.sessions.size() == 1 && layout.sessions[0].entries.size() == 1);
  if (!extents.p || (needsToc && !toc.p)) {
    SetErrorText(reason, L"Failed to parse .mds");
    return ReadResult::kFailed;
  }

  FileHandle data(platform::OpenFileForRead(mdfPath));
  if (!data.Valid()) {
    const std::uint32_t code = platform::GetLastError();
    SetErrorText(reason,
                 platform::FormatText(L"Open mdf file:%s failure, ErrorCode=%d", {mdfPath, code}));
    return ReadResult::kFailed;
  }

  descriptor->imageFile = data.Release();
  descriptor->mediaKind = layout.mediaKind;
  descriptor->sectorSize = layout.mediaKind == 1 ? 2352 : 2048;
  descriptor->imageKind = kImageMediaDescriptor;
  descriptor->sessionCount = static_cast<std::uint8_t>(layout.sessionCount);
  descriptor->sectorCount =
      layout.sessions.empty() ? 0 : static_cast<std::uint32_t>(layout.sessions.back().end);
  descriptor->extentTable = extents.Release();
  descriptor->rawToc = toc.Release();
  return ReadResult::kDone;
}
