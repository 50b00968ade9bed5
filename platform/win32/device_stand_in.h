#pragma once
// Devices of the stand-in build of the Windows program: the device requests of platform/device.h
// reach handlers in this process (the stand-in driver) instead of the system's devices, so the
// windows can be driven with drives where no driver is installed. The DOS-device namespace holds
// what the stand-in defines and nothing else; drive letters stay the system's.
#include <cstdint>
#include <functional>
#include <string>

namespace platform::win32 {

// Answers one control request in place; the result is the success of DeviceIoControl.
using DeviceHandler =
    std::function<bool(std::uint32_t ioControlCode, std::uint8_t* buffer, std::uint32_t size)>;

// Makes OpenDevice(devicePath) reach the handler. Paths compare case-insensitively.
void AttachDevice(const std::wstring& devicePath, DeviceHandler handler);
void DetachDevice(const std::wstring& devicePath);

// Names of the DOS-device namespace, listed in the order they were defined. Redefining a name
// replaces its target.
void DefineDosDevice(const std::wstring& name, const std::wstring& target);
void RemoveDosDevice(const std::wstring& name);

}  // namespace platform::win32
