#pragma once
// Devices: open a device path ("\\.\Scsi0:") and send it control requests.
#include <cstdint>
#include <string>

#include "platform/types.h"

namespace platform {

inline constexpr std::uint32_t kShareRead = 1;   // FILE_SHARE_READ
inline constexpr std::uint32_t kShareWrite = 2;  // FILE_SHARE_WRITE

// CreateFileW(path, GENERIC_READ, shareMode, no security, OPEN_EXISTING, 0, null).
Handle OpenDevice(const std::wstring& path, std::uint32_t shareMode);

// DeviceIoControl with one buffer as input and output of the same length; the returned byte
// count is not used. The result is the success of the call.
bool DeviceIoControl(Handle device, std::uint32_t ioControlCode, void* buffer, std::uint32_t size);

}  // namespace platform
