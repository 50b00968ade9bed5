#include "platform/ini_profile.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

std::string Fold(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

void IniProfile::Parse(std::string_view text) {
  sections_.clear();
  std::unordered_map<std::string, std::string>* current = nullptr;
  bool currentIsFirst = false;
  while (!text.empty()) {
    const std::size_t eol = text.find('\n');
    std::string_view line = Trim(text.substr(0, eol));
    text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
    if (line.empty()) continue;
    if (line.front() == '[') {
      const std::size_t close = line.find(']');
      const std::string name =
          Fold(Trim(line.substr(1, close == std::string_view::npos ? line.size() - 1 : close - 1)));
      // A section that appears again is not merged: lookups stop at its first occurrence.
      auto [it, inserted] = sections_.try_emplace(name);
      current = &it->second;
      currentIsFirst = inserted;
      continue;
    }
    if (!current || !currentIsFirst) continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    current->try_emplace(Fold(Trim(line.substr(0, eq))), std::string(Trim(line.substr(eq + 1))));
  }
}

std::uint32_t IniProfile::GetString(const char* section, const char* key, const char* defaultValue,
                                    char* out, std::uint32_t size) const {
  if (!out || size == 0) return 0;
  std::string_view value = defaultValue ? Trim(defaultValue) : std::string_view();
  const auto s = sections_.find(Fold(section ? section : ""));
  if (s != sections_.end()) {
    const auto k = s->second.find(Fold(key ? key : ""));
    if (k != s->second.end()) value = k->second;
  }
  const std::size_t n = value.size() < size - 1 ? value.size() : size - 1;
  value.copy(out, n);
  out[n] = '\0';
  return static_cast<std::uint32_t>(n);
}
