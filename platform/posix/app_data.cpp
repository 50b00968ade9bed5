#include "platform/app_data.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/posix/errno_map.h"
#include "platform/text.h"

namespace platform {

namespace {

// Sixteen hex digits from the kernel's random source (the clock and the process when it has
// none to give).
std::string RandomTag() {
  std::uint64_t value = 0;
  if (::getrandom(&value, sizeof value, GRND_NONBLOCK) != sizeof value)
    value = static_cast<std::uint64_t>(::getpid()) << 32 ^
            static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  static const char digits[] = "0123456789abcdef";
  std::string tag(16, '0');
  for (char& c : tag) {
    c = digits[value & 15];
    value >>= 4;
  }
  return tag;
}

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
  // Written beside the file under a name of its own and renamed over it: a reader sees the old
  // file or the whole new one, and a write that fails (a full disk) leaves no part of a file.
  // The name is random and never an existing file or link, as the folder may be open to all.
  const std::string target = ToUtf8(path);
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    temp = target + "." + RandomTag() + ".tmp";
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    posix::SetLastErrorFromErrno();
    return false;
  }
  const auto* p = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, p + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  if (done != size) {
    posix::SetLastErrorFromErrno();  // of the write that failed
    ::close(fd);
    ::unlink(temp.c_str());
    return false;
  }
  if (::close(fd) != 0 || ::rename(temp.c_str(), target.c_str()) != 0) {
    posix::SetLastErrorFromErrno();
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace platform
