#include "formats/cue/cue_image.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "formats/cue/cue_sheet.h"
#include "formats/cue/cue_tracks.h"
#include "mounting/reader.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/owned.h"
#include "platform/paths.h"

namespace {

constexpr std::size_t kMaxExtension = 15;

const wchar_t* const kFallbackExtensions[] = {L"bin", L"img", L"wav", L"flac",
                                              L"ape", L"m4a", L"wv",  L"tta"};

// Names of the file types in the refusal text, by CueFileType.
const char* const kFileTypeNames[] = {"UNKNOWN", "BIN", "MOTOROLA", "AIFF", "WAVE", "MP3"};

// Position of the dot that starts the extension of the path's last component, or npos.
std::size_t ExtensionDot(const std::wstring& path) {
  for (std::size_t i = path.size(); i-- > 0;) {
    if (path[i] == L'.') return i;
    if (platform::IsPathSeparator(path[i])) break;
  }
  return std::wstring::npos;
}

std::size_t FolderEnd(const std::wstring& path) {
  for (std::size_t i = path.size(); i-- > 0;)
    if (platform::IsPathSeparator(path[i])) return i + 1;
  return std::wstring::npos;
}

}  // namespace

namespace {

// The name as the sheet's folder holds it when only its letter case differs (sheets written on
// Windows say "CDDA.BIN" for cdda.bin), folder by folder; empty when a part of it has no match
// or more than one.
std::wstring MatchIgnoringCase(const std::wstring& folder, const std::wstring& name) {
  std::wstring resolved = folder;
  std::size_t at = 0;
  while (at <= name.size()) {
    std::size_t end = at;
    while (end < name.size() && !platform::IsPathSeparator(name[end])) ++end;
    const std::wstring part = name.substr(at, end - at);
    if (!part.empty()) {
      const std::vector<std::wstring> found = platform::NamesIgnoringCase(resolved, part);
      if (found.size() != 1) return {};
      resolved += found[0];
      if (end < name.size()) resolved += name[end];
    }
    at = end + 1;
  }
  return resolved;
}

std::wstring LastComponent(const std::wstring& path) {
  const std::size_t end = FolderEnd(path);
  return end == std::wstring::npos ? path : path.substr(end);
}

}  // namespace

platform::Handle OpenCueDataFile(const std::wstring& sheetPath, const std::wstring& sheetFolder,
                                 const std::wstring& fileName, std::wstring* dataPath,
                                 wchar_t* reason) {
  // The name is always taken in the sheet's folder, even when the sheet gives a full path:
  // sheets travel between machines with the files beside them. A backslash separates folders
  // wherever the sheet was written.
  std::wstring name = fileName;
  for (wchar_t& c : name)
    if (c == L'\\') c = L'/';
  *dataPath = sheetFolder + name;
  platform::Handle file = platform::OpenFileForRead(*dataPath);
  if (platform::IsValidHandle(file)) return file;
  std::uint32_t code = platform::GetLastError();
  std::vector<std::wstring> tried = {*dataPath};
  const std::wstring matched = MatchIgnoringCase(sheetFolder, name);
  if (!matched.empty() && matched != *dataPath) {
    file = platform::OpenFileForRead(matched);
    if (platform::IsValidHandle(file)) {
      *dataPath = matched;
      return file;
    }
  }
  // When nothing is found, the reason names every name looked for.
  const auto fail = [&] {
    std::wstring names = tried.front();
    if (tried.size() > 1) {
      names += L" (also tried ";
      for (std::size_t i = 1; i < tried.size(); ++i)
        names += (i > 1 ? L", " : L"") + LastComponent(tried[i]);
      names += L")";
    }
    FormatSystemError(reason, code, StringId::kCausedBy, names.c_str());
    return platform::kInvalidHandle;
  };
  const auto attempt = [&](const std::wstring& candidate) {
    if (std::find(tried.begin(), tried.end(), candidate) == tried.end()) tried.push_back(candidate);
    platform::Handle h = platform::OpenFileForRead(candidate);
    if (!platform::IsValidHandle(h)) code = platform::GetLastError();
    return h;
  };

  // Look for the sheet's own base name: first with the extension the sheet named.
  std::wstring remembered;
  const std::size_t dataDot = ExtensionDot(*dataPath);
  if (dataDot != std::wstring::npos && dataPath->size() - dataDot - 1 <= kMaxExtension)
    remembered = dataPath->substr(dataDot + 1);
  const std::size_t sheetDot = ExtensionDot(sheetPath);
  if (sheetDot == std::wstring::npos) return fail();
  const std::wstring base = sheetPath.substr(0, sheetDot + 1);
  file = attempt(base + remembered);
  if (platform::IsValidHandle(file)) {
    *dataPath = base + remembered;
    return file;
  }
  for (const wchar_t* extension : kFallbackExtensions) {
    const std::wstring candidate = base + extension;
    file = attempt(candidate);
    if (platform::IsValidHandle(file)) {
      *dataPath = candidate;
      return file;
    }
  }
  return fail();
}

bool ParseCueSheet(CueSheet* sheet, std::FILE* stream) {
  std::string report;
  if (ReadCueSheet(sheet, stream, &report)) return true;
  // No owner and the system's own caption for an error box.
  if (!report.empty()) platform::MessageBoxA(report, "Error", platform::MB_ICONERROR);
  return false;
}

ReadResult AssembleCueImage(MountDescriptor* descriptor, const wchar_t* path, void* passThrough,
                            wchar_t* reason) {
  const std::wstring sheetPath = platform::GetLongPathName(path);
  CueSheet sheet;
  {
    std::FILE* stream = platform::OpenReadStream(sheetPath);
    if (!stream) return ReadResult::kFailed;
    const bool parsed = ParseCueSheet(&sheet, stream);
    std::fclose(stream);
    if (!parsed) {
      SetErrorText(reason, L"Failed to parse .cue file");
      return ReadResult::kFailed;
    }
  }
  // Per-track files (disc preservation dumps, one FLAC a track) cannot be served yet: their
  // times would be read as positions in the last file alone.
  if (sheet.fileNames.size() > 1) {
    SetErrorText(reason, platform::FormatText(L"The cue sheet names %d files; only sheets "
                                              L"over one file can be mounted",
                                              {static_cast<int>(sheet.fileNames.size())}));
    return ReadResult::kFailed;
  }
  // A sheet named without a folder ("a.cue" on a command line) was just opened in the current
  // folder, so its data file is looked for there too, rather than the sheet being refused.
  const std::size_t folderEnd = FolderEnd(sheetPath);
  const std::wstring folder =
      folderEnd == std::wstring::npos ? std::wstring() : sheetPath.substr(0, folderEnd);
  std::wstring dataPath;
  const platform::Handle file = OpenCueDataFile(
      sheetPath, folder, platform::FromAnsiCodePage(sheet.fileName, kMaxPath), &dataPath, reason);
  if (!platform::IsValidHandle(file)) return ReadResult::kFailed;

  // Whatever was put into the descriptor is released on every way out but success.
  ScopeGuard unwind([descriptor] { ReleaseDescriptor(descriptor); });
  auto keep = [&unwind](ReadResult result) {
    if (result == ReadResult::kDone) unwind.Dismiss();
    return result;
  };
  descriptor->imageFile = file;
  switch (sheet.fileType) {
    case kCueWave: return keep(DescribeAudioFile(descriptor, sheet, dataPath, passThrough, reason));
    case kCueBinary: return keep(DescribeDataTracks(descriptor, sheet, reason));
    default: {
      const int type = sheet.fileType >= 0 && sheet.fileType <= kCueMp3 ? sheet.fileType : 0;
      SetErrorText(reason,
                   platform::FormatText(L"Unknown CUE file type:%s", {kFileTypeNames[type]}));
      return ReadResult::kFailed;
    }
  }
}
