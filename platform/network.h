#pragma once
// Connections to network shares.
#include <cstdint>
#include <string>

namespace platform {

inline constexpr std::uint32_t CONNECT_TEMPORARY = 0x4;
inline constexpr std::uint32_t CONNECT_CMD_SAVECRED = 0x1000;

// WNetAddConnection2W for the disk share remoteName (scope RESOURCE_CONNECTED, type
// RESOURCETYPE_DISK, no local name), with user and password (null for none) and flags.
// Returns the system error code, 0 on success. Linux has no Windows shares: there the share
// is reported as not found (ERROR_PATH_NOT_FOUND, as for opening a file on one).
std::uint32_t AddNetworkConnection(const std::wstring& remoteName, const wchar_t* user,
                                   const wchar_t* password, std::uint32_t flags);

}  // namespace platform
