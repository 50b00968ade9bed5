#include "platform/device.h"

#include "platform/win32/handles.h"

namespace platform {

Handle OpenDevice(const std::wstring& path, std::uint32_t shareMode) {
  HANDLE h =
      ::CreateFileW(path.c_str(), GENERIC_READ, shareMode, nullptr, OPEN_EXISTING, 0, nullptr);
  return h == INVALID_HANDLE_VALUE ? kInvalidHandle : win32::FromHandle(h);
}

bool DeviceIoControl(Handle device, std::uint32_t ioControlCode, void* buffer, std::uint32_t size) {
  DWORD returned = 0;
  return ::DeviceIoControl(win32::ToHandle(device), ioControlCode, buffer, size, buffer, size,
                           &returned, nullptr) != FALSE;
}

}  // namespace platform
