#pragma once
// Reading INI-style control files with GetPrivateProfileStringA: the real call on Windows, a
// reader of our own with the same rules elsewhere.
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

class ProfileFile {
 public:
  // The path as the ANSI call gets it: a path that does not fit MAX_PATH ANSI characters
  // reads as an empty file.
  explicit ProfileFile(const std::wstring& path);
  ~ProfileFile();
  ProfileFile(const ProfileFile&) = delete;
  ProfileFile& operator=(const ProfileFile&) = delete;

  // GetPrivateProfileStringA(section, key, defaultValue, out, size, path): the characters
  // copied, the value cut to size − 1 and always terminated.
  std::uint32_t GetString(const char* section, const char* key, const char* defaultValue, char* out,
                          std::uint32_t size) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace platform
