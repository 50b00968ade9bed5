#pragma once
// Devices of the posix layer. A device path ("\\.\Scsi0:") is served by a handler in this
// process: the stand-in driver in tests, or the client of the driver service.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/types.h"

namespace platform::posix {

// Answers one control request in place; the result is the success of DeviceIoControl.
using DeviceHandler =
    std::function<bool(std::uint32_t ioControlCode, std::uint8_t* buffer, std::uint32_t size)>;

// Makes OpenDevice(devicePath) reach the handler. Paths compare case-insensitively.
void AttachDevice(const std::wstring& devicePath, DeviceHandler handler);
void DetachDevice(const std::wstring& devicePath);

bool IsDeviceHandle(Handle handle);
void CloseDeviceHandle(Handle handle);

}  // namespace platform::posix
