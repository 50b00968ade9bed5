#pragma once
// An INI file read by the rules of GetPrivateProfileStringA: section and key names compared
// without regard to ASCII case, the first matching section and the first matching key in it
// win, blanks around names and values are trimmed, and a value is cut to fit the caller's
// buffer. The text is parsed once, so a control file of thousands of keys costs one pass.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

class IniProfile {
 public:
  // Files larger than this are not control files; they read as empty.
  static constexpr std::size_t kMaxFileSize = 16u << 20;

  IniProfile() = default;
  explicit IniProfile(std::string_view text) { Parse(text); }

  void Parse(std::string_view text);

  // Copies the value of key in section, or defaultValue when there is none, into out (size
  // bytes, always terminated when size > 0) and returns the number of characters copied.
  std::uint32_t GetString(const char* section, const char* key, const char* defaultValue, char* out,
                          std::uint32_t size) const;

 private:
  // Keyed by the folded section name, then the folded key name.
  std::unordered_map<std::string, std::unordered_map<std::string, std::string>> sections_;
};
