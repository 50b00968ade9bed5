// The system services of driver installation on Linux, where no driver package is installed
// (the drive service takes its place): the file operations work on real files; the rest says
// what Linux has.
#include "platform/setup_system.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/text.h"

namespace platform {

std::uint32_t OsMajorVersion() { return 0; }

bool IsUserAdmin() { return ::geteuid() == 0; }

bool FindProgramResource(const wchar_t* /*type*/, int /*id*/, const void** /*data*/,
                         std::size_t* /*size*/) {
  return false;
}

void DebugOutput(const std::wstring& line) { std::fprintf(stderr, "%s\n", ToUtf8(line).c_str()); }

void SleepMilliseconds(std::uint32_t milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

std::wstring TempFolder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = tmp && *tmp == '/' ? tmp : "/tmp";
  if (folder.back() != '/') folder += '/';
  return FromUtf8(folder);
}

std::wstring SystemFolder() { return {}; }

bool CreateFileAndWrite(const std::wstring& path, const void* data, std::size_t size) {
  const int fd = ::open(ToUtf8(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const ssize_t written = ::write(fd, data, size);
  (void)written;
  ::close(fd);
  return true;
}

bool RemoveFile(const std::wstring& path) { return ::unlink(ToUtf8(path).c_str()) == 0; }

bool RemoveFolder(const std::wstring& path) { return ::rmdir(ToUtf8(path).c_str()) == 0; }

bool CopyFileOver(const std::wstring& from, const std::wstring& to) {
  const int in = ::open(ToUtf8(from).c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  const int out = ::open(ToUtf8(to).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  bool ok = out >= 0;
  char buffer[65536];
  ssize_t n = 0;
  while (ok && (n = ::read(in, buffer, sizeof buffer)) > 0)
    ok = ::write(out, buffer, size_t(n)) == n;
  ok = ok && n == 0;
  if (out >= 0) ::close(out);
  ::close(in);
  return ok;
}

bool RenameFile(const std::wstring& from, const std::wstring& to) {
  // MoveFileW does not replace an existing target; link and unlink keep to that.
  const std::string source = ToUtf8(from), target = ToUtf8(to);
  if (::link(source.c_str(), target.c_str()) != 0) return false;
  return ::unlink(source.c_str()) == 0;
}

}  // namespace platform
