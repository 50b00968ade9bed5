// The device requests of the program as it ships: they reach the system's devices. The stand-in
// build links device_stand_in.cpp in place of this file (see CMakeLists.txt), so nothing else
// may live here.
#include "platform/device.h"

#include "platform/win32/handles.h"

namespace platform {

Handle OpenDevice(const std::wstring& path, std::uint32_t shareMode) {
  HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ, shareMode, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  return h == INVALID_HANDLE_VALUE ? kInvalidHandle : win32::FromHandle(h);
}

bool DeviceIoControl(Handle device, std::uint32_t ioControlCode, void* buffer, std::uint32_t size) {
  DWORD returned = 0;
  return ::DeviceIoControl(win32::ToHandle(device), ioControlCode, buffer, size, buffer, size,
                           &returned, nullptr) != FALSE;
}

bool DeviceIoControl(Handle device, std::uint32_t ioControlCode, void* buffer, std::uint32_t size,
                     const RequestReferences& /*references*/) {
  // The driver reads the caller's memory and handles in place.
  return DeviceIoControl(device, ioControlCode, buffer, size);
}

bool DeviceIoControlOut(Handle device, std::uint32_t ioControlCode, void* out, std::uint32_t size) {
  DWORD returned = 0;
  return ::DeviceIoControl(win32::ToHandle(device), ioControlCode, nullptr, 0, out, size, &returned,
                           nullptr) != FALSE;
}

std::uint32_t QueryDosDevice(const wchar_t* name, wchar_t* buffer, std::uint32_t size) {
  return ::QueryDosDeviceW(name, buffer, size);
}

}  // namespace platform
