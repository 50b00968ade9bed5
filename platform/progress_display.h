#pragma once
// The display of a long scan: it lives on a thread of its own, asks for its status line every
// 50 ms and reports the user's cancel. Windows: the scan progress dialog (resource 3). Linux:
// one line on stderr, redrawn in place while stderr is a terminal; Ctrl-C cancels.
#include <cstdint>
#include <functional>
#include <string>

namespace platform {

struct ProgressDisplayHooks {
  // The status line and the share done in whole percent; called on the display's thread every
  // 50 ms.
  std::function<std::wstring()> statusLine;
  std::function<int()> percent;
  // Called on the display's thread once, when the user cancels.
  std::function<void()> cancel;
};

class ProgressDisplay;

// Starts the display and returns once it exists; null when its thread cannot be started (the
// scan then runs without one). headline names the file being scanned.
ProgressDisplay* StartProgressDisplay(const std::wstring& headline, ProgressDisplayHooks hooks);

// Ends the display and returns once its thread no longer calls the hooks. Null is ignored.
void CloseProgressDisplay(ProgressDisplay* display);

// Where a window of width × height goes on a screen of screenWidth × screenHeight whose work
// area (the screen without the taskbar) is given: the bottom-right corner, or the bottom-left
// one when the taskbar is on the left, or the top-right one when it is at the top.
struct ScreenRect {
  int left = 0, top = 0, right = 0, bottom = 0;
};
struct ScreenPoint {
  int x = 0, y = 0;
};
ScreenPoint ProgressWindowCorner(const ScreenRect& workArea, int screenWidth, int screenHeight,
                                 int width, int height);

// Milliseconds since an arbitrary start (GetTickCount), wrapping at 32 bits.
std::uint32_t GetTickCount();

}  // namespace platform
