#include "platform/image_path.h"

#include "platform/win32/win.h"

namespace platform {

std::wstring RecordedImagePath(const std::wstring& path) {
  wchar_t buffer[MAX_PATH];
  const DWORD n = ::GetLongPathNameW(path.c_str(), buffer, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return path;
  return std::wstring(buffer, n);
}

}  // namespace platform
