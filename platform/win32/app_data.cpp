// Platform declarations come before <windows.h>: its macros share their names.
#include "platform/app_data.h"

#include <string>

#include "platform/win32/win.h"
// The shell's folders need <windows.h> first.
#include <shlobj.h>

namespace platform {

namespace {

// SHGetSpecialFolderLocation + SHGetPathFromIDListW; the item list goes back to the shell
// allocator.
bool SpecialFolder(int csidl, std::wstring* folder) {
  LPITEMIDLIST items = nullptr;
  if (FAILED(::SHGetSpecialFolderLocation(nullptr, csidl, &items)) || !items) return false;
  wchar_t path[MAX_PATH] = {};
  const BOOL ok = ::SHGetPathFromIDListW(items, path);
  IMalloc* shellAlloc = nullptr;
  if (SUCCEEDED(::SHGetMalloc(&shellAlloc)) && shellAlloc) {
    shellAlloc->Free(items);
    shellAlloc->Release();
  }
  if (!ok) return false;
  *folder = path;
  return true;
}

}  // namespace

bool GetCommonAppDataFolder(std::wstring* folder) {
  return SpecialFolder(CSIDL_COMMON_APPDATA, folder);
}

bool GetUserAppDataFolder(std::wstring* folder) { return SpecialFolder(CSIDL_APPDATA, folder); }

bool CreateFolder(const std::wstring& path) {
  return ::CreateDirectoryW(path.c_str(), nullptr) != FALSE;
}

bool WriteNewFile(const std::wstring& path, const void* data, std::size_t size) {
  if (size > 0xFFFFFFFFu) return false;
  // Written beside the file under a name of its own and moved over it once whole: a failed
  // write (a full disk) leaves the old file or none, never a part of one.
  const std::wstring temp = path + L"." + std::to_wstring(::GetCurrentProcessId()) + L".new";
  HANDLE file = ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool whole = ::WriteFile(file, data, static_cast<DWORD>(size), &written, nullptr) &&
                     written == size && ::FlushFileBuffers(file);
  ::CloseHandle(file);
  if (whole &&
      ::MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return true;
  ::DeleteFileW(temp.c_str());
  return false;
}

}  // namespace platform
