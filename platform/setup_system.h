#pragma once
// What installing the driver needs of the system besides device installation: the version, the
// administrator check, the program's own resources, the temporary and system folders, and the
// file operations that put the driver package in place.
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// The major version that GetVersionExW reports (the manifest makes it the true one). 0 on
// Linux, which has none.
std::uint32_t OsMajorVersion();

// The calling thread's token is a member of the built-in Administrators group
// (AllocateAndInitializeSid with 32 and 544, CheckTokenMembership); false when either call
// fails. On Linux: running as root.
bool IsUserAdmin();

// A resource of this program of a named type and an integer name (FindResourceW, any language,
// then LoadResource and LockResource): its bytes, or false when it is missing. Linux programs
// carry no resources.
bool FindProgramResource(const wchar_t* type, int id, const void** data, std::size_t* size);

// OutputDebugStringW. On Linux the line goes to standard error.
void DebugOutput(const std::wstring& line);

// Sleep.
void SleepMilliseconds(std::uint32_t milliseconds);

// GetTempPathW (260 characters) as the system gives it: on Windows it ends in a backslash. On
// Linux $TMPDIR (when absolute) or /tmp. Empty when it fails.
std::wstring TempFolder();

// GetSystemDirectoryW (260 characters). Empty on Linux, which has no such folder.
std::wstring SystemFolder();

// CreateFileW(path, GENERIC_WRITE, FILE_SHARE_WRITE, no security, CREATE_ALWAYS,
// FILE_ATTRIBUTE_NORMAL), one WriteFile of the whole block and CloseHandle. False only when the
// file cannot be created; a short write is not looked at.
bool CreateFileAndWrite(const std::wstring& path, const void* data, std::size_t size);

// DeleteFileW.
bool RemoveFile(const std::wstring& path);
// RemoveDirectoryW: only an empty folder goes.
bool RemoveFolder(const std::wstring& path);
// CopyFileW(from, to, fail if exists = FALSE): an existing target is replaced.
bool CopyFileOver(const std::wstring& from, const std::wstring& to);
// MoveFileW: fails when the target exists.
bool RenameFile(const std::wstring& from, const std::wstring& to);

}  // namespace platform
