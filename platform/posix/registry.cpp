// The registry on Linux: one file per key under $XDG_CONFIG_HOME/corvanth/registry/, written
// whole to a temporary file and renamed into place, so a crash leaves the old or the new values.
#include "platform/registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/text.h"

namespace platform {

namespace {

constexpr std::uint32_t REG_SZ = 1;
constexpr std::uint32_t REG_DWORD = 4;
constexpr std::uint32_t REG_BINARY = 3;

struct Value {
  std::wstring name;
  std::uint32_t type = 0;
  std::vector<std::uint8_t> data;
};

std::mutex storeLock;

std::string StoreRoot() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
    return std::string(xdg) + "/corvanth/registry";
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : "/tmp") + "/.config/corvanth/registry";
}

std::wstring Folded(std::wstring_view text) {
  std::wstring out(text);
  for (auto& c : out) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return out;
}

// The folder of a key; key names are case-insensitive, so the folder names are folded.
// Empty, "." and ".." parts are refused: a key name never leaves the store.
bool KeyFolder(RegistryRoot root, const std::wstring& key, std::string* folder) {
  std::string out = StoreRoot() + (root == RegistryRoot::CurrentUser ? "/hkcu" : "/hklm");
  std::wstring part;
  auto flush = [&]() {
    if (part.empty() || part == L"." || part == L"..") return false;
    out += "/" + ToUtf8(Folded(part));
    part.clear();
    return true;
  };
  for (wchar_t c : key) {
    if (c == L'\\') {
      if (!flush()) return false;
    } else if (c == L'/' || c == 0) {
      return false;
    } else {
      part += c;
    }
  }
  if (!flush()) return false;
  *folder = out;
  return true;
}

std::string Hex(const std::uint8_t* data, size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
  }
  return out.empty() ? "-" : out;
}

bool Unhex(const std::string& text, std::vector<std::uint8_t>* out) {
  out->clear();
  if (text == "-") return true;
  if (text.size() % 2) return false;
  for (size_t i = 0; i < text.size(); i += 2) {
    auto nibble = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      return -1;
    };
    const int hi = nibble(text[i]), lo = nibble(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out->push_back(static_cast<std::uint8_t>(hi * 16 + lo));
  }
  return true;
}

// Reads the values of a key; false when the key does not exist.
bool LoadKey(const std::string& folder, std::vector<Value>* values) {
  values->clear();
  std::ifstream in(folder + "/values");
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string type, name, data;
    if (!(fields >> type >> name >> data)) continue;
    Value v;
    std::vector<std::uint8_t> nameBytes;
    if (!Unhex(name, &nameBytes) || !Unhex(data, &v.data)) continue;
    v.name = FromUtf8(std::string(nameBytes.begin(), nameBytes.end()));
    v.type = static_cast<std::uint32_t>(std::strtoul(type.c_str(), nullptr, 10));
    values->push_back(std::move(v));
  }
  return true;
}

bool MakeFolders(const std::string& folder) {
  for (size_t at = 1; at <= folder.size(); ++at) {
    if (at == folder.size() || folder[at] == '/') {
      const std::string prefix = folder.substr(0, at);
      if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
  }
  return true;
}

bool StoreKey(const std::string& folder, const std::vector<Value>& values) {
  if (!MakeFolders(folder)) return false;
  std::string text;
  for (const auto& v : values) {
    const std::string name = ToUtf8(v.name);
    text += std::to_string(v.type) + " " +
            Hex(reinterpret_cast<const std::uint8_t*>(name.data()), name.size()) + " " +
            Hex(v.data.data(), v.data.size()) + "\n";
  }
  const std::string temp = folder + "/values.tmp";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) {
      ::close(fd);
      ::unlink(temp.c_str());
      return false;
    }
    done += static_cast<size_t>(n);
  }
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  if (!synced || ::rename(temp.c_str(), (folder + "/values").c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

Value* Find(std::vector<Value>& values, const std::wstring& name) {
  const std::wstring folded = Folded(name);
  for (auto& v : values)
    if (Folded(v.name) == folded) return &v;
  return nullptr;
}

bool WriteValue(RegistryRoot root, const std::wstring& key, const std::wstring& name,
                std::uint32_t type, std::vector<std::uint8_t> data) {
  std::lock_guard guard(storeLock);
  std::string folder;
  if (!KeyFolder(root, key, &folder)) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  std::vector<Value> values;
  LoadKey(folder, &values);
  if (Value* v = Find(values, name)) {
    v->type = type;
    v->data = std::move(data);
  } else {
    values.push_back({name, type, std::move(data)});
  }
  if (!StoreKey(folder, values)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  return true;
}

bool ReadRaw(RegistryRoot root, const std::wstring& key, const std::wstring& name, Value* out) {
  std::lock_guard guard(storeLock);
  std::string folder;
  std::vector<Value> values;
  if (!KeyFolder(root, key, &folder) || !LoadKey(folder, &values)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  const Value* v = Find(values, name);
  if (!v) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  *out = *v;
  return true;
}

}  // namespace

bool RegistryReadValue(RegistryRoot root, const std::wstring& key, const std::wstring& name,
                       void* data, std::uint32_t* size) {
  Value v;
  if (!ReadRaw(root, key, name, &v)) return false;
  const size_t n = std::min<size_t>(*size, v.data.size());
  if (n) std::memcpy(data, v.data.data(), n);
  *size = static_cast<std::uint32_t>(n);
  return true;
}

bool RegistryReadString(RegistryRoot root, const std::wstring& key, const std::wstring& name,
                        std::wstring* value) {
  Value v;
  if (!ReadRaw(root, key, name, &v) || v.type != REG_SZ) return false;
  *value = FromUtf8(std::string(v.data.begin(), v.data.end()));
  return true;
}

bool RegistryWriteString(RegistryRoot root, const std::wstring& key, const std::wstring& name,
                         const std::wstring& value) {
  const std::string utf8 = ToUtf8(value);
  return WriteValue(root, key, name, REG_SZ, {utf8.begin(), utf8.end()});
}

bool RegistryWriteU32(RegistryRoot root, const std::wstring& key, const std::wstring& name,
                      std::uint32_t value) {
  return WriteValue(
      root, key, name, REG_DWORD,
      {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
       static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)});
}

bool RegistryDeleteValue(RegistryRoot root, const std::wstring& key, const std::wstring& name) {
  std::lock_guard guard(storeLock);
  std::string folder;
  std::vector<Value> values;
  if (!KeyFolder(root, key, &folder) || !LoadKey(folder, &values)) return false;
  const std::wstring folded = Folded(name);
  const auto before = values.size();
  std::erase_if(values, [&](const Value& v) { return Folded(v.name) == folded; });
  if (values.size() == before) return false;
  return StoreKey(folder, values);
}

std::uint32_t RegistryWriteBinaryA(RegistryRoot root, const std::string& key,
                                   const std::string& name, const void* data, std::uint32_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  if (!WriteValue(root, FromUtf8(key), FromUtf8(name), REG_BINARY, {bytes, bytes + size}))
    return GetLastError();
  return ERROR_SUCCESS;
}

std::uint32_t RegistryDeleteTreeA(RegistryRoot root, const std::string& key) {
  std::lock_guard guard(storeLock);
  std::string folder;
  if (!KeyFolder(root, FromUtf8(key), &folder)) return ERROR_INVALID_NAME;
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) return ERROR_FILE_NOT_FOUND;
  std::filesystem::remove_all(folder, error);
  return error ? ERROR_ACCESS_DENIED : ERROR_SUCCESS;
}

}  // namespace platform
