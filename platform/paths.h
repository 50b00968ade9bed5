#pragma once
// Paths and C runtime streams: what a reader needs to find a file named inside another file.
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// GetLongPathNameW into a MAX_PATH buffer; the path as given when it cannot be expanded.
std::wstring GetLongPathName(const std::wstring& path);

// A character that ends a folder name in a path: a backslash, a slash or a drive's colon on
// Windows, a slash here.
bool IsPathSeparator(wchar_t c);

// MultiByteToWideChar from the system's ANSI code page (UTF-8 here), at most maxChars
// characters of the result kept.
std::wstring FromAnsiCodePage(std::string_view text, std::size_t maxChars);

// The names in folder (which ends with its separator, or is empty for the current folder)
// that equal name when letter case is ignored. Windows matches so by itself: there it is the
// one name found, if any.
std::vector<std::wstring> NamesIgnoringCase(const std::wstring& folder, const std::wstring& name);

// _wfopen(path, "rb"): a buffered binary stream for reading, or null. The caller fcloses it.
std::FILE* OpenReadStream(const std::wstring& path);

}  // namespace platform
