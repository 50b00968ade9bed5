// Platform declarations come before <windows.h>: its macros share their names.
#include "platform/dialogs.h"

#include <windows.h>

namespace platform {

int MessageBoxW(const std::wstring& text, const std::wstring& caption, std::uint32_t flags) {
  return ::MessageBoxW(nullptr, text.c_str(), caption.c_str(), flags);
}

int MessageBoxA(const std::string& text, const std::string& caption, std::uint32_t flags) {
  return ::MessageBoxA(nullptr, text.c_str(), caption.c_str(), flags);
}

}  // namespace platform
