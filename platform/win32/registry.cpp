#include "platform/registry.h"

#include "platform/win32/win.h"

// After <windows.h>, which it needs.
// clang-format off
#include <shlwapi.h>
// clang-format on

namespace platform {

namespace {

HKEY RootKey(RegistryRoot root) {
  return root == RegistryRoot::CurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
}

bool Write(RegistryRoot root, const std::wstring& key, const std::wstring& name, DWORD type,
           const void* data, DWORD size) {
  HKEY h = nullptr;
  if (::RegCreateKeyExW(RootKey(root), key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &h,
                        nullptr) != ERROR_SUCCESS)
    return false;
  const LONG rc = ::RegSetValueExW(h, name.c_str(), 0, type, static_cast<const BYTE*>(data), size);
  ::RegCloseKey(h);
  return rc == ERROR_SUCCESS;
}

}  // namespace

bool RegistryReadValue(RegistryRoot root, const std::wstring& key, const std::wstring& name,
                       void* data, std::uint32_t* size) {
  HKEY h = nullptr;
  if (::RegOpenKeyExW(RootKey(root), key.c_str(), 0, KEY_QUERY_VALUE, &h) != ERROR_SUCCESS)
    return false;
  DWORD n = *size;
  const LONG rc =
      ::RegQueryValueExW(h, name.c_str(), nullptr, nullptr, static_cast<BYTE*>(data), &n);
  ::RegCloseKey(h);
  if (rc != ERROR_SUCCESS) return false;
  *size = n;
  return true;
}

bool RegistryReadString(RegistryRoot root, const std::wstring& key, const std::wstring& name,
                        std::wstring* value) {
  HKEY h = nullptr;
  if (::RegOpenKeyExW(RootKey(root), key.c_str(), 0, KEY_QUERY_VALUE, &h) != ERROR_SUCCESS)
    return false;
  DWORD type = 0, bytes = 0;
  LONG rc = ::RegQueryValueExW(h, name.c_str(), nullptr, &type, nullptr, &bytes);
  if (rc != ERROR_SUCCESS || type != REG_SZ) {
    ::RegCloseKey(h);
    return false;
  }
  std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
  DWORD got = static_cast<DWORD>(text.size() * sizeof(wchar_t));
  rc = ::RegQueryValueExW(h, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(text.data()),
                          &got);
  ::RegCloseKey(h);
  if (rc != ERROR_SUCCESS) return false;
  text.resize(wcsnlen(text.c_str(), got / sizeof(wchar_t)));
  *value = text;
  return true;
}

bool RegistryWriteString(RegistryRoot root, const std::wstring& key, const std::wstring& name,
                         const std::wstring& value) {
  return Write(root, key, name, REG_SZ, value.c_str(),
               static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

bool RegistryWriteU32(RegistryRoot root, const std::wstring& key, const std::wstring& name,
                      std::uint32_t value) {
  const DWORD v = value;
  return Write(root, key, name, REG_DWORD, &v, sizeof v);
}

bool RegistryDeleteValue(RegistryRoot root, const std::wstring& key, const std::wstring& name) {
  HKEY h = nullptr;
  if (::RegOpenKeyExW(RootKey(root), key.c_str(), 0, KEY_SET_VALUE, &h) != ERROR_SUCCESS)
    return false;
  const LONG rc = ::RegDeleteValueW(h, name.c_str());
  ::RegCloseKey(h);
  return rc == ERROR_SUCCESS;
}

std::uint32_t RegistryWriteBinaryA(RegistryRoot root, const std::string& key,
                                   const std::string& name, const void* data, std::uint32_t size) {
  HKEY h = nullptr;
  const LONG created = ::RegCreateKeyA(RootKey(root), key.c_str(), &h);
  if (created != ERROR_SUCCESS) return static_cast<std::uint32_t>(created);
  const LONG written =
      ::RegSetValueExA(h, name.c_str(), 0, REG_BINARY, static_cast<const BYTE*>(data), size);
  ::RegCloseKey(h);
  return static_cast<std::uint32_t>(written);
}

std::uint32_t RegistryDeleteTreeA(RegistryRoot root, const std::string& key) {
  return static_cast<std::uint32_t>(::SHDeleteKeyA(RootKey(root), key.c_str()));
}

}  // namespace platform
