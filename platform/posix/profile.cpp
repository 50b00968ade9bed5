#include "platform/profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/ini_profile.h"
#include "platform/text.h"

namespace platform {

namespace {
constexpr std::size_t kMaxAnsiPath = 260;

// The whole file, or nothing when it cannot be read or is too large to be a control file.
std::string ReadSmallFile(const std::string& name) {
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<std::uint64_t>(st.st_size) <= IniProfile::kMaxFileSize) {
    text.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < text.size()) {
      const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    text.resize(got);
  }
  ::close(fd);
  return text;
}
}  // namespace

struct ProfileFile::State {
  IniProfile profile;
};

ProfileFile::ProfileFile(const std::wstring& path) : state_(std::make_unique<State>()) {
  const std::string name = ToUtf8(path);
  if (name.size() >= kMaxAnsiPath) return;
  state_->profile.Parse(ReadSmallFile(name));
}

ProfileFile::~ProfileFile() = default;

std::uint32_t ProfileFile::GetString(const char* section, const char* key, const char* defaultValue,
                                     char* out, std::uint32_t size) const {
  return state_->profile.GetString(section, key, defaultValue, out, size);
}

}  // namespace platform
