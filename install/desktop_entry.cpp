#ifndef _WIN32
#include "install/desktop_entry.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>

extern char** environ;

namespace {

std::string ApplicationsFolder() {
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data && data[0] == '/')
    return std::string(data) + "/applications";
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : "/tmp") + "/.local/share/applications";
}

// mkdir -p, each new folder private to the user as the data folders are.
bool MakeFolders(const std::string& path) {
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) return true;
  }
}

// An argument of the Exec key: quoted, with the characters that quoting leaves special escaped,
// then every backslash doubled once more for the string value the key is.
std::string ExecArgument(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  std::string value;
  for (char c : quoted) {
    if (c == '\\') value += '\\';
    value += c;
  }
  return value;
}

std::string RunningProgram() {
  char self[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  return n > 0 ? std::string(self, static_cast<std::size_t>(n)) : std::string();
}

// Runs update-desktop-database on the folder where the tool exists; its absence is no failure.
void RefreshDesktopDatabase(const std::string& folder) {
  const char* argv[] = {"update-desktop-database", "-q", folder.c_str(), nullptr};
  pid_t child = 0;
  if (::posix_spawnp(&child, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
    return;
  while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

std::string DesktopEntryPath() { return ApplicationsFolder() + "/corvanth-mount.desktop"; }

std::string DesktopEntryText(const std::string& programPath) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Mount in Corvanth\n"
         "Comment=Mount the disc image in a virtual drive of Corvanth Portable\n"
         "Exec=" +
         ExecArgument(programPath) +
         " -m: %f\n"
         "Terminal=false\n"
         "NoDisplay=true\n"
         "MimeType=application/x-cd-image;application/x-iso9660-image;application/x-cue;"
         "application/x-ccd;application/x-mds;application/x-nrg;application/x-isz;\n";
}

bool InstallDesktopEntry(std::string* why) {
  const std::string program = RunningProgram();
  if (program.empty()) {
    *why = "the path of this program is unknown; no desktop entry was written";
    return false;
  }
  const std::string folder = ApplicationsFolder();
  const std::string path = DesktopEntryPath();
  const std::string temporary = path + ".new";
  if (!MakeFolders(folder)) {
    *why = "cannot create " + folder + ": " + std::strerror(errno);
    return false;
  }
  {
    std::ofstream out(temporary, std::ios::trunc | std::ios::binary);
    out << DesktopEntryText(program);
    out.close();
    if (!out) {
      ::unlink(temporary.c_str());
      *why = "cannot write " + temporary;
      return false;
    }
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    *why = "cannot write " + path + ": " + std::strerror(errno);
    ::unlink(temporary.c_str());
    return false;
  }
  RefreshDesktopDatabase(folder);
  return true;
}

bool RemoveDesktopEntry(std::string* why) {
  const std::string path = DesktopEntryPath();
  if (::unlink(path.c_str()) != 0) {
    if (errno == ENOENT) return true;
    *why = "cannot remove " + path + ": " + std::strerror(errno);
    return false;
  }
  RefreshDesktopDatabase(ApplicationsFolder());
  return true;
}
#endif
