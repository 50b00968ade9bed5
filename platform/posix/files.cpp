#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/errors.h"
#include "platform/posix/device_table.h"
#include "platform/posix/errno_map.h"
#include "platform/posix/share_table.h"
#include "platform/text.h"

namespace platform {

namespace {
thread_local std::uint32_t lastError = 0;

bool IsSharePath(const std::wstring& path) {
  return path.size() >= 2 && path[0] == L'\\' && path[1] == L'\\';
}

int FdOf(Handle h) { return static_cast<int>(h); }

bool IsFileHandle(Handle h) { return h <= 0x7FFFFFFF && !posix::IsDeviceHandle(h); }
}  // namespace

namespace posix {

std::uint32_t ErrorFromErrno(int error) {
  switch (error) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EROFS: return ERROR_WRITE_PROTECT;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EPIPE: return ERROR_BROKEN_PIPE;
    case EIO: return ERROR_IO_DEVICE;
    default: return ERROR_INVALID_FUNCTION;
  }
}

void SetLastErrorFromErrno() { lastError = ErrorFromErrno(errno); }

}  // namespace posix

std::uint32_t GetLastError() { return lastError; }
void SetLastError(std::uint32_t code) { lastError = code; }

Handle OpenFileForRead(const std::wstring& path, bool sequentialScan) {
  if (IsSharePath(path)) {
    // A Windows network share has no meaning here: not found, unless served in-process.
    return posix::OpenSharePath(path, sequentialScan);
  }
  const std::string name = ToUtf8(path);
  int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0 && fd <= STDERR_FILENO) {
    // With a standard stream closed (as some launchers start programs), the file can get
    // descriptor 0, and 0 means "no handle" in records: move it above the standard streams.
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    ::close(fd);
    fd = moved;
  }
  if (fd < 0) {
    posix::SetLastErrorFromErrno();
    return kInvalidHandle;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    // Windows refuses to open a folder as a file.
    ::close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return kInvalidHandle;
  }
  if (sequentialScan) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  SetLastError(ERROR_SUCCESS);
  return static_cast<Handle>(fd);
}

bool ReadFile(Handle file, void* buffer, std::uint32_t size, std::uint32_t* bytesRead) {
  *bytesRead = 0;
  if (!IsValidHandle(file) || !IsFileHandle(file)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  auto* out = static_cast<char*>(buffer);
  std::uint32_t total = 0;
  while (total < size) {
    const ssize_t n = ::read(FdOf(file), out + total, size - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      posix::SetLastErrorFromErrno();
      *bytesRead = total;
      return false;
    }
    if (n == 0) break;
    total += static_cast<std::uint32_t>(n);
  }
  *bytesRead = total;
  return true;
}

bool ReadFileAt(Handle file, std::uint64_t offset, void* buffer, std::uint32_t size,
                std::uint32_t* bytesRead) {
  *bytesRead = 0;
  if (!IsValidHandle(file) || !IsFileHandle(file)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  if (offset > static_cast<std::uint64_t>(INT64_MAX)) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return false;
  }
  auto* out = static_cast<char*>(buffer);
  std::uint32_t total = 0;
  while (total < size) {
    const ssize_t n =
        ::pread(FdOf(file), out + total, size - total, static_cast<off_t>(offset + total));
    if (n < 0) {
      if (errno == EINTR) continue;
      posix::SetLastErrorFromErrno();
      *bytesRead = total;
      return false;
    }
    if (n == 0) break;
    total += static_cast<std::uint32_t>(n);
  }
  *bytesRead = total;
  return true;
}

bool SetFilePointer(Handle file, std::int64_t distance, SeekOrigin origin,
                    std::uint64_t* newPosition) {
  if (!IsValidHandle(file) || !IsFileHandle(file)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  const int whence = origin == SeekOrigin::Begin     ? SEEK_SET
                     : origin == SeekOrigin::Current ? SEEK_CUR
                                                     : SEEK_END;
  const off_t at = ::lseek(FdOf(file), static_cast<off_t>(distance), whence);
  if (at < 0) {
    SetLastError(errno == EINVAL ? ERROR_NEGATIVE_SEEK : posix::ErrorFromErrno(errno));
    return false;
  }
  if (newPosition) *newPosition = static_cast<std::uint64_t>(at);
  return true;
}

bool GetFileSize(Handle file, std::uint64_t* size) {
  *size = 0;
  struct stat st {};
  if (!IsValidHandle(file) || !IsFileHandle(file)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  if (::fstat(FdOf(file), &st) != 0) {
    posix::SetLastErrorFromErrno();
    return false;
  }
  *size = static_cast<std::uint64_t>(st.st_size);
  return true;
}

void CloseHandle(Handle handle) {
  if (!IsValidHandle(handle)) return;
  if (posix::IsDeviceHandle(handle)) {
    posix::CloseDeviceHandle(handle);
    return;
  }
  if (handle <= 0x7FFFFFFF) ::close(FdOf(handle));
}

Handle DuplicateHandle(Handle handle) {
  if (!IsValidHandle(handle) || !IsFileHandle(handle)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return kInvalidHandle;
  }
  const int fd = ::fcntl(FdOf(handle), F_DUPFD_CLOEXEC, 3);
  if (fd < 0) {
    posix::SetLastErrorFromErrno();
    return kInvalidHandle;
  }
  return static_cast<Handle>(fd);
}

bool FileExists(const std::wstring& path) {
  if (IsSharePath(path)) return false;
  struct stat st {};
  return ::stat(ToUtf8(path).c_str(), &st) == 0;
}

}  // namespace platform
