#pragma once
// Devices of the posix layer. A device path ("\\.\Scsi0:") is served by a handler in this
// process (the stand-in driver in tests), or, for the driver service's adapter, over the
// service's socket. The DOS-device namespace and the drive letters live here as well: on Linux
// they hold the service's adapter link and whatever this process defines.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/types.h"

namespace platform::posix {

// Answers one control request in place; the result is the success of DeviceIoControl.
using DeviceHandler =
    std::function<bool(std::uint32_t ioControlCode, std::uint8_t* buffer, std::uint32_t size)>;
// Says whether an open with this share mode may go ahead: ERROR_SUCCESS, or the error to fail
// it with (a device that another holder keeps from being shared, for instance).
using OpenCheck = std::function<std::uint32_t(std::uint32_t shareMode)>;

// Makes OpenDevice(devicePath) reach the handler. Paths compare case-insensitively.
void AttachDevice(const std::wstring& devicePath, DeviceHandler handler, OpenCheck check = {});
void DetachDevice(const std::wstring& devicePath);

bool IsDeviceHandle(Handle handle);
void CloseDeviceHandle(Handle handle);

// Names of the DOS-device namespace, listed in the order they were defined and before the
// driver service's link. Redefining a name replaces its target.
void DefineDosDevice(const std::wstring& name, const std::wstring& target);
void RemoveDosDevice(const std::wstring& name);

// Drive letters ('A' to 'Z') with their GetDriveType answer. Linux has none of its own.
void DefineDrive(wchar_t letter, std::uint32_t driveType);
void RemoveDrive(wchar_t letter);

// Whether the driver service is listed as "Scsi0:" and started on demand (on by default).
void SetDriverServiceEnabled(bool enabled);
// How many times the whole DOS-device namespace has been listed in this process.
std::uint32_t DosDeviceListings();

}  // namespace platform::posix
