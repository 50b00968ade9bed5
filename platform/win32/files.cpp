#include "platform/files.h"

#include "platform/win32/handles.h"

namespace platform {

using win32::FromHandle;
using win32::ToHandle;

Handle OpenFileForRead(const std::wstring& path, bool sequentialScan) {
  const DWORD flags = FILE_ATTRIBUTE_NORMAL | (sequentialScan ? FILE_FLAG_SEQUENTIAL_SCAN : 0);
  HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           flags, nullptr);
  return h == INVALID_HANDLE_VALUE ? kInvalidHandle : FromHandle(h);
}

bool ReadFile(Handle file, void* buffer, std::uint32_t size, std::uint32_t* bytesRead) {
  DWORD got = 0;
  const BOOL ok = ::ReadFile(ToHandle(file), buffer, size, &got, nullptr);
  *bytesRead = got;
  return ok != FALSE;
}

bool ReadFileAt(Handle file, std::uint64_t offset, void* buffer, std::uint32_t size,
                std::uint32_t* bytesRead) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  // On a handle opened for synchronous reads, a read at an OVERLAPPED offset also moves the
  // file pointer: put it back, since callers mix these reads with sequential ones.
  LARGE_INTEGER zero{}, saved{};
  const bool haveSaved = ::SetFilePointerEx(ToHandle(file), zero, &saved, FILE_CURRENT) != FALSE;
  DWORD got = 0;
  const BOOL ok = ::ReadFile(ToHandle(file), buffer, size, &got, &at);
  const DWORD error = ok ? ERROR_SUCCESS : ::GetLastError();
  if (haveSaved) ::SetFilePointerEx(ToHandle(file), saved, nullptr, FILE_BEGIN);
  *bytesRead = got;
  if (!ok) ::SetLastError(error);
  return ok != FALSE || error == ERROR_HANDLE_EOF;
}

bool SetFilePointer(Handle file, std::int64_t distance, SeekOrigin origin,
                    std::uint64_t* newPosition) {
  LARGE_INTEGER move;
  move.QuadPart = distance;
  LARGE_INTEGER at{};
  const DWORD method = origin == SeekOrigin::Begin     ? FILE_BEGIN
                       : origin == SeekOrigin::Current ? FILE_CURRENT
                                                       : FILE_END;
  if (!::SetFilePointerEx(ToHandle(file), move, &at, method)) return false;
  if (newPosition) *newPosition = static_cast<std::uint64_t>(at.QuadPart);
  return true;
}

bool GetFileSize(Handle file, std::uint64_t* size) {
  LARGE_INTEGER s{};
  if (!::GetFileSizeEx(ToHandle(file), &s)) {
    *size = 0;
    return false;
  }
  *size = static_cast<std::uint64_t>(s.QuadPart);
  return true;
}

void CloseHandle(Handle handle) {
  if (IsValidHandle(handle)) ::CloseHandle(ToHandle(handle));
}

Handle DuplicateHandle(Handle handle) {
  HANDLE copy = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), ToHandle(handle), ::GetCurrentProcess(), &copy, 0,
                         FALSE, DUPLICATE_SAME_ACCESS))
    return kInvalidHandle;
  return FromHandle(copy);
}

bool FileExists(const std::wstring& path) {
  return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::uint32_t GetLastError() { return ::GetLastError(); }
void SetLastError(std::uint32_t code) { ::SetLastError(code); }

}  // namespace platform
