#pragma once
// The menus of the program, read from inside its process by the menu agent (Wine keeps menus
// private to their process, so GetMenuState from here fails).
// clang-format off
#include <windows.h>
// clang-format on

#include <string>
#include <vector>

namespace probe {

struct MenuLine {
  std::wstring path;   // positions from the menu bar down, "1.0"; "popup.N" in an open pop-up
  unsigned id = 0;     // 0 for an item that opens a sub-menu
  std::wstring flags;  // c checked, r radio mark, g greyed; "-" for none
  std::wstring text;
};

// Every item of the main window's menu bar, then of the pop-up menus open in its process. Empty
// when the agent cannot be loaded there.
std::vector<MenuLine> ReadMenus(HWND main);

}  // namespace probe
