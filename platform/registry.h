#pragma once
// The registry: per-user and machine-wide keys with named values.
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

enum class RegistryRoot { CurrentUser, LocalMachine };

// Reads at most *size bytes of a value into data; *size becomes the bytes stored. False when the
// key or the value is missing.
bool RegistryReadValue(RegistryRoot root, const std::wstring& key, const std::wstring& name,
                       void* data, std::uint32_t* size);
// A REG_SZ value without its terminator; false when missing or of another type.
bool RegistryReadString(RegistryRoot root, const std::wstring& key, const std::wstring& name,
                        std::wstring* value);
// Creates the key when needed.
bool RegistryWriteString(RegistryRoot root, const std::wstring& key, const std::wstring& name,
                         const std::wstring& value);
bool RegistryWriteU32(RegistryRoot root, const std::wstring& key, const std::wstring& name,
                      std::uint32_t value);
bool RegistryDeleteValue(RegistryRoot root, const std::wstring& key, const std::wstring& name);

// RegCreateKeyA (the key is opened when present), RegSetValueExA of a REG_BINARY value and
// RegCloseKey. The system code of the create when it fails (nothing is written), else that of
// the write: 0 on success.
std::uint32_t RegistryWriteBinaryA(RegistryRoot root, const std::string& key,
                                   const std::string& name, const void* data, std::uint32_t size);
// SHDeleteKeyA: the key with every subkey and value. Its system code: 0 on success,
// ERROR_FILE_NOT_FOUND when there is no such key.
std::uint32_t RegistryDeleteTreeA(RegistryRoot root, const std::string& key);

}  // namespace platform
