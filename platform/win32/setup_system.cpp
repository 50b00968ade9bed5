// Platform declarations come before <windows.h>: its macros share their names.
#include "platform/setup_system.h"

#include "platform/win32/win.h"

namespace platform {

std::uint32_t OsMajorVersion() {
  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof version;
  if (!::GetVersionExW(&version)) return 0;
  return version.dwMajorVersion;
}

bool IsUserAdmin() {
  SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
  PSID administrators = nullptr;
  if (!::AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                  DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &administrators))
    return false;
  BOOL member = FALSE;
  const BOOL checked = ::CheckTokenMembership(nullptr, administrators, &member);
  ::FreeSid(administrators);
  return checked && member;
}

bool FindProgramResource(const wchar_t* type, int id, const void** data, std::size_t* size) {
  HRSRC found = ::FindResourceW(nullptr, MAKEINTRESOURCEW(id), type);
  if (!found) return false;
  HGLOBAL loaded = ::LoadResource(nullptr, found);
  if (!loaded) return false;
  *data = ::LockResource(loaded);
  *size = ::SizeofResource(nullptr, found);
  return *data != nullptr;
}

void DebugOutput(const std::wstring& line) { ::OutputDebugStringW(line.c_str()); }

void SleepMilliseconds(std::uint32_t milliseconds) { ::Sleep(milliseconds); }

std::wstring TempFolder() {
  wchar_t path[MAX_PATH] = {};
  const DWORD n = ::GetTempPathW(MAX_PATH, path);
  return n == 0 || n >= MAX_PATH ? std::wstring() : std::wstring(path, n);
}

std::wstring SystemFolder() {
  wchar_t path[MAX_PATH] = {};
  const UINT n = ::GetSystemDirectoryW(path, MAX_PATH);
  return n == 0 || n >= MAX_PATH ? std::wstring() : std::wstring(path, n);
}

bool CreateFileAndWrite(const std::wstring& path, const void* data, std::size_t size) {
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  ::WriteFile(file, data, static_cast<DWORD>(size), &written, nullptr);
  ::CloseHandle(file);
  return true;
}

bool RemoveFile(const std::wstring& path) { return ::DeleteFileW(path.c_str()) != 0; }

bool RemoveFolder(const std::wstring& path) { return ::RemoveDirectoryW(path.c_str()) != 0; }

bool CopyFileOver(const std::wstring& from, const std::wstring& to) {
  return ::CopyFileW(from.c_str(), to.c_str(), FALSE) != 0;
}

bool RenameFile(const std::wstring& from, const std::wstring& to) {
  return ::MoveFileW(from.c_str(), to.c_str()) != 0;
}

}  // namespace platform
