#pragma once
// Application-data folders and the few writes the program makes below them (the seek-table
// cache): the all-users folder, the current user's folder, creating a folder, writing a file.
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// The separator between folder names in a path.
#ifdef _WIN32
inline constexpr wchar_t kPathSeparator = L'\\';
#else
inline constexpr wchar_t kPathSeparator = L'/';
#endif

// The all-users application-data folder (CSIDL_COMMON_APPDATA). On Linux: the first folder of
// $XDG_DATA_DIRS (default /usr/local/share), and only when it exists and this user may write
// in it. False when it cannot be had.
bool GetCommonAppDataFolder(std::wstring* folder);

// The current user's application-data folder (CSIDL_APPDATA). On Linux: $XDG_DATA_HOME, else
// $HOME/.local/share, created when missing.
bool GetUserAppDataFolder(std::wstring* folder);

// CreateDirectoryW: false when the folder was not created (it may already exist).
bool CreateFolder(const std::wstring& path);

// CreateFileW(GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL) and one
// WriteFile of the whole block; an existing file is replaced. True only when every byte went.
bool WriteNewFile(const std::wstring& path, const void* data, std::size_t size);

}  // namespace platform
