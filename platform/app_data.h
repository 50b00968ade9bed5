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

// The name of the program's own folder below an application-data folder: the caption
// "Corvanth Portable" on Windows; "corvanth" on Linux, as the XDG folders name
// programs.
#ifdef _WIN32
inline constexpr wchar_t kProgramFolderName[] = L"Corvanth Portable";
#else
inline constexpr wchar_t kProgramFolderName[] = L"corvanth";
#endif

// The all-users application-data folder (CSIDL_COMMON_APPDATA). On Linux the seek-table cache
// is a cache, not data: /var/cache, and only where an administrator made
// /var/cache/corvanth a folder writable for all (and this user may write in it). The variable
// CORVANTH_SYSTEM_CACHE (an absolute path) stands in for /var/cache. False when it cannot be
// had.
bool GetCommonAppDataFolder(std::wstring* folder);

// The current user's application-data folder (CSIDL_APPDATA). On Linux the user's cache
// folder: $XDG_CACHE_HOME (when absolute), else $HOME/.cache; created when missing.
bool GetUserAppDataFolder(std::wstring* folder);

// CreateDirectoryW: false when the folder was not created (it may already exist). On Linux a
// folder made inside a folder writable for all (the all-users cache) is writable for all too,
// with the same mode, so that every user's scans can store their tables there.
bool CreateFolder(const std::wstring& path);

// The whole block as the file's new contents; an existing file is replaced. True only when
// every byte went. The block goes to a new file beside it that is renamed over the path once
// whole, so a failed write (a full disk) leaves the old file or none, never a part of one.
bool WriteNewFile(const std::wstring& path, const void* data, std::size_t size);

}  // namespace platform
