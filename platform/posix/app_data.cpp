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
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  std::string first = (dirs && *dirs) ? std::string(dirs) : std::string("/usr/local/share");
  first = first.substr(0, first.find(':'));
  // Relative entries are invalid by the XDG rules.
  if (first.empty() || first[0] != '/' || !IsWritableFolder(first)) return false;
  *folder = FromUtf8(first);
  return true;
}

bool GetUserAppDataFolder(std::wstring* folder) {
  std::string path;
  if (const char* home = std::getenv("XDG_DATA_HOME"); home && home[0] == '/') {
    path = home;
  } else if (const char* user = std::getenv("HOME"); user && user[0] == '/') {
    path = std::string(user) + "/.local/share";
  } else {
    return false;
  }
  if (!MakeFolders(path)) return false;
  *folder = FromUtf8(path);
  return true;
}

bool CreateFolder(const std::wstring& path) {
  if (::mkdir(ToUtf8(path).c_str(), 0755) == 0) return true;
  posix::SetLastErrorFromErrno();
  return false;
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
