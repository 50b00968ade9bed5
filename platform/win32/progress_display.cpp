// Platform declarations come before <windows.h>: its macros share their names.
#include "platform/progress_display.h"

#include "platform/win32/win.h"

namespace platform {

// The scan progress dialog comes with the Windows program's resources; until then a scan runs
// without a window, as it does when the window's thread cannot be started.
class ProgressDisplay {};

ProgressDisplay* StartProgressDisplay(const std::wstring&, ProgressDisplayHooks) { return nullptr; }

void CloseProgressDisplay(ProgressDisplay* display) { delete display; }

std::uint32_t GetTickCount() { return ::GetTickCount(); }

}  // namespace platform
