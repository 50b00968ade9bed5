// Platform declarations come before <windows.h>: its macros share their names.
#include "platform/app_data.h"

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
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const BOOL ok = ::WriteFile(file, data, static_cast<DWORD>(size), &written, nullptr);
  ::CloseHandle(file);
  return ok && written == size;
}

}  // namespace platform
