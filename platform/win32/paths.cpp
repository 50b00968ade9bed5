#include "platform/paths.h"

#include <cwchar>

#include "platform/win32/win.h"

namespace platform {

std::wstring GetLongPathName(const std::wstring& path) {
  wchar_t buffer[MAX_PATH];
  const DWORD n = ::GetLongPathNameW(path.c_str(), buffer, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return path;
  return std::wstring(buffer, n);
}

// Windows takes a slash for a backslash, and the colon of a drive-relative path (C:a.cue) ends
// that drive's current folder: a sheet named either way keeps its data file beside it.
bool IsPathSeparator(wchar_t c) { return c == L'\\' || c == L'/' || c == L':'; }

std::wstring FromAnsiCodePage(std::string_view text, std::size_t maxChars) {
  if (text.empty() || maxChars == 0) return {};
  const int size = static_cast<int>(text.size());
  const int n = ::MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
  if (n <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, text.data(), size, wide.data(), n);
  if (wide.size() > maxChars) wide.resize(maxChars);
  return wide;
}

std::vector<std::wstring> NamesIgnoringCase(const std::wstring& folder, const std::wstring& name) {
  std::vector<std::wstring> found;
  if (name.find_first_of(L"*?") != std::wstring::npos) return found;
  WIN32_FIND_DATAW data;
  const HANDLE search = ::FindFirstFileW((folder + name).c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) return found;
  found.emplace_back(data.cFileName);
  ::FindClose(search);
  return found;
}

std::FILE* OpenReadStream(const std::wstring& path) { return ::_wfopen(path.c_str(), L"rb"); }

}  // namespace platform
