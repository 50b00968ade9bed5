#include "platform/app_data.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/posix/errno_map.h"
#include "platform/text.h"

namespace platform {

namespace {

bool IsWritableFolder(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
         ::access(path.c_str(), W_OK | X_OK) == 0;
}

// mkdir -p, mode 0700 for what it creates: the folders hold one user's data.
bool MakeFolders(const std::string& path) {
  if (IsWritableFolder(path)) return true;
  for (std::size_t at = 1; at <= path.size(); ++at) {
    if (at != path.size() && path[at] != '/') continue;
    const std::string part = path.substr(0, at);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return IsWritableFolder(path);
}

}  // namespace

bool GetCommonAppDataFolder(std::wstring* folder) {
  std::string root = "/var/cache";
  if (const char* named = std::getenv("CORVANTH_SYSTEM_CACHE"); named && *named) root = named;
  if (root[0] != '/') return false;
  // Only an administrator's choice: the program's folder made and opened to every user.
  const std::string program = root + "/" + ToUtf8(kProgramFolderName);
  struct stat st {};
  if (::stat(program.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !(st.st_mode & S_IWOTH) ||
      !IsWritableFolder(program))
    return false;
  *folder = FromUtf8(root);
  return true;
}

bool GetUserAppDataFolder(std::wstring* folder) {
  std::string path;
  // Relative values are invalid by the XDG rules and are passed over like empty ones.
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && cache[0] == '/') {
    path = cache;
  } else if (const char* user = std::getenv("HOME"); user && user[0] == '/') {
    path = std::string(user) + "/.cache";
  } else {
    return false;
  }
  if (!MakeFolders(path)) return false;
  *folder = FromUtf8(path);
  return true;
}

bool CreateFolder(const std::wstring& path) {
  const std::string folder = ToUtf8(path);
  if (::mkdir(folder.c_str(), 0755) != 0) {
    posix::SetLastErrorFromErrno();
    return false;
  }
  // Inside a folder writable for all (the all-users cache), the new folder is opened to every
  // user as its parent is, the umask notwithstanding.
  const std::size_t slash = folder.find_last_of('/');
  struct stat parent {};
  if (slash != std::string::npos &&
      ::stat(slash == 0 ? "/" : folder.substr(0, slash).c_str(), &parent) == 0 &&
      (parent.st_mode & S_IWOTH))
    ::chmod(folder.c_str(), parent.st_mode & 07777);
  return true;
}

bool WriteNewFile(const std::wstring& path, const void* data, std::size_t size) {
  const int fd = ::open(ToUtf8(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    posix::SetLastErrorFromErrno();
    return false;
  }
  const auto* p = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, p + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  const bool ok = done == size && ::close(fd) == 0;
  if (done != size) ::close(fd);
  return ok;
}

}  // namespace platform
