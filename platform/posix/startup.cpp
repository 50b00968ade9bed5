#include "platform/startup.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "platform/posix/service_wire.h"
#include "platform/text.h"

namespace platform {

std::vector<std::wstring> ProgramArguments(int argc, char** argv) {
  std::vector<std::wstring> args;
  for (int i = 1; i < argc; ++i) args.push_back(FromUtf8(argv[i]));
  return args;
}

bool SlashStartsSwitch(const std::wstring& arg) {
  if (arg.find(L'/', 1) != std::wstring::npos) return false;
  struct stat st {};
  return ::stat(ToUtf8(arg).c_str(), &st) != 0;
}

std::wstring GetFullPathName(const std::wstring& path) {
  constexpr std::size_t kMaxPathCharacters = 260;
  if (path.empty()) return {};
  std::wstring joined = path;
  if (path[0] != L'/') {
    char cwd[4096];
    if (!::getcwd(cwd, sizeof cwd)) return {};
    joined = FromUtf8(cwd) + L"/" + path;
  }
  // Names only, as Windows does: "." goes, ".." takes the name before it.
  std::vector<std::wstring> parts;
  std::wstring part;
  for (std::size_t i = 0; i <= joined.size(); ++i) {
    if (i == joined.size() || joined[i] == L'/') {
      if (part == L"..") {
        if (!parts.empty()) parts.pop_back();
      } else if (!part.empty() && part != L".") {
        parts.push_back(part);
      }
      part.clear();
    } else {
      part += joined[i];
    }
  }
  std::wstring full;
  for (const auto& p : parts) full += L"/" + p;
  if (full.empty()) full = L"/";
  if (!joined.empty() && joined.back() == L'/' && full != L"/") full += L'/';
  return full.size() + 1 > kMaxPathCharacters ? std::wstring() : full;
}

bool AnotherInstanceHoldsLock(const std::wstring& name) {
  // A per-user lock file held with flock for the life of the process; the kernel lets go of it
  // when the process ends, however it ends. It lives in the drive service's private folder, so
  // no other user can hold it; where that folder cannot be had, the copy just runs.
  std::string why;
  const std::string folder = posix::ServiceFolder(nullptr);
  if (!posix::PrepareServiceFolder(folder, &why)) return false;
  std::string file = folder + "/";
  for (wchar_t c : name) file += (c == L' ' || c == L'/') ? '-' : static_cast<char>(c & 0x7F);
  file += ".lock";
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return true;
  }
  return false;  // the descriptor stays open: the lock lasts as long as the process
}

bool BringWindowToFront(const std::string& /*title*/) { return false; }

bool ReportCommandFailure(const std::wstring& reason) {
  std::fprintf(stderr, "corvanth: %s\n", ToUtf8(reason).c_str());
  std::fflush(stderr);
  return true;
}

}  // namespace platform
