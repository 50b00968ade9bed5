#include "platform/profile.h"
// Platform headers before <windows.h>: its macros share names with our constants.
#include "platform/win32/win.h"

namespace platform {

struct ProfileFile::State {
  bool usable = false;
  char path[MAX_PATH] = {};
};

ProfileFile::ProfileFile(const std::wstring& path) : state_(std::make_unique<State>()) {
  const int n =
      ::WideCharToMultiByte(CP_ACP, 0, path.c_str(), -1, state_->path, MAX_PATH, nullptr, nullptr);
  state_->usable = n > 0;
}

ProfileFile::~ProfileFile() = default;

std::uint32_t ProfileFile::GetString(const char* section, const char* key, const char* defaultValue,
                                     char* out, std::uint32_t size) const {
  if (!out || size == 0) return 0;
  if (!state_->usable) {
    out[0] = '\0';
    return 0;
  }
  return ::GetPrivateProfileStringA(section, key, defaultValue, out, size, state_->path);
}

}  // namespace platform
