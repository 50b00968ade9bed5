#include "platform/paths.h"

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

std::FILE* OpenReadStream(const std::wstring& path) {
  return std::fopen(ToUtf8(path).c_str(), "rbe");
}

}  // namespace platform
