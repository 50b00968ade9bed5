// Platform declarations come before <windows.h>: its macros share their names.
#include "platform/locale.h"

#include "platform/win32/win.h"

namespace platform {

std::uint16_t GetUserDefaultLangId() { return ::GetUserDefaultLangID(); }

}  // namespace platform
