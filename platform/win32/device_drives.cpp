// The system's drive letters: the same for the program and its stand-in build.
#include "platform/device.h"
#include "platform/win32/win.h"

namespace platform {

std::uint32_t GetLogicalDrives() { return ::GetLogicalDrives(); }

std::uint32_t GetDriveType(const std::wstring& root) { return ::GetDriveTypeW(root.c_str()); }

}  // namespace platform
