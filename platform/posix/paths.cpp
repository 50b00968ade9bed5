#include "platform/paths.h"

#include <dirent.h>

#include <cwctype>

#include "platform/text.h"

namespace platform {

// Linux has no short names: every path is already in its long form. Links are not resolved,
// just as Windows leaves them alone here, so a sheet's data file is looked for beside the
// name the user gave.
std::wstring GetLongPathName(const std::wstring& path) { return path; }

bool IsPathSeparator(wchar_t c) { return c == L'/'; }

std::wstring FromAnsiCodePage(std::string_view text, std::size_t maxChars) {
  std::wstring wide = FromUtf8(text);
  if (wide.size() > maxChars) wide.resize(maxChars);
  return wide;
}

std::vector<std::wstring> NamesIgnoringCase(const std::wstring& folder, const std::wstring& name) {
  std::vector<std::wstring> found;
  const auto fold = [](std::wstring text) {
    for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return text;
  };
  const std::wstring wanted = fold(name);
  DIR* dir = ::opendir(folder.empty() ? "." : ToUtf8(folder).c_str());
  if (!dir) return found;
  while (const dirent* entry = ::readdir(dir)) {
    const std::wstring candidate = FromUtf8(entry->d_name);
    if (candidate != L"." && candidate != L".." && fold(candidate) == wanted)
      found.push_back(candidate);
  }
  ::closedir(dir);
  return found;
}

std::FILE* OpenReadStream(const std::wstring& path) {
  return std::fopen(ToUtf8(path).c_str(), "rbe");
}

}  // namespace platform
