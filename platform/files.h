#pragma once
// Files: open for reading, read, seek, size, close. Paths are wide texts as on Windows.
#include <cstdint>
#include <string>

#include "platform/types.h"

namespace platform {

enum class SeekOrigin { Begin, Current, End };

// CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, no security, OPEN_EXISTING,
// FILE_ATTRIBUTE_NORMAL [| FILE_FLAG_SEQUENTIAL_SCAN]). kInvalidHandle on failure, with the
// reason in GetLastError().
Handle OpenFileForRead(const std::wstring& path, bool sequentialScan = false);

// ReadFile at the current position. A read at the end succeeds with *bytesRead 0.
bool ReadFile(Handle file, void* buffer, std::uint32_t size, std::uint32_t* bytesRead);

// Positioned read that leaves the file position alone; safe from several threads.
bool ReadFileAt(Handle file, std::uint64_t offset, void* buffer, std::uint32_t size,
                std::uint32_t* bytesRead);

// SetFilePointerEx.
bool SetFilePointer(Handle file, std::int64_t distance, SeekOrigin origin,
                    std::uint64_t* newPosition = nullptr);

// GetFileSizeEx.
bool GetFileSize(Handle file, std::uint64_t* size);

// CloseHandle for files and devices. Null and invalid handles are ignored.
void CloseHandle(Handle handle);

// DuplicateHandle within this process (same access).
Handle DuplicateHandle(Handle handle);

// GetFileAttributesW not failing.
bool FileExists(const std::wstring& path);

// The calling thread's last system error code (GetLastError / SetLastError).
std::uint32_t GetLastError();
void SetLastError(std::uint32_t code);

}  // namespace platform
