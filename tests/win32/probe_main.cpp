// Looks at a running corvanth.exe from outside, through the Win32 API, for the Wine checks:
//   probe wait        wait for the main window, answer No to the driver offer; print its frame
//   probe wait-driver wait for the main window of a program with a driver (no offer); print it
//   probe expect-no-driver
//                     the list's column titles and the buttons' texts and states without a
//                     driver, in English
//   probe expect-driver
//                     buttons and menus with a driver, in English
//   probe expect-rows LABEL=PATH ...
//                     the drive list has these rows, in this order (PATH empty for no image)
//   probe expect-menu KEY=FLAGS[:TEXT] ...
//                     menu items by id, or by position as @1.0 (menu bar down) or @popup.0 (an
//                     open pop-up menu): exactly these marks (c checked, r radio, g greyed, "-"
//                     none) and, when given, this text
//   probe expect-drive-count N
//                     N rows, and the radio mark of Number of Drives on "N" alone
//   probe menus       print every menu item
//   probe command ID  send a menu command to the main window; print its frame
//   probe drop NAME...
//                     drop files on the main window
//   probe double-click ROW
//                     double-click a row of the drive list; print the open-file dialog's frame
//   probe open-file [NAME]
//                     choose NAME in the open-file dialog; without a name, cancel it
//   probe context-menu ROW
//                     right-click a row of the drive list; print the pop-up menu's frame
//   probe keys KEY... press keys in the main window's menus (down, up, right, return, escape)
//   probe failure     wait for the mount failure window; print its frame
//   probe close-failure
//   probe menu N      open the menu at position N of the menu bar; print the frame
//   probe close-menu
//   probe about       open the about box; print its frame
//   probe close-about, probe close
// A frame is printed as "X Y WIDTH HEIGHT" in screen pixels. Exit code 1 on a failed check.
// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "probe_menus.h"
#include "probe_remote.h"

namespace {

using probe::ColumnTitle;

constexpr wchar_t kMainTitle[] = L"Corvanth Portable 1.7.3";
constexpr wchar_t kAboutTitle[] = L"About Corvanth Portable";
constexpr wchar_t kMountFailureTitle[] = L"Corvanth";
constexpr int kDriveList = 50;
constexpr wchar_t kOpenFileTitle[] = L"Open";  // the system's open-file dialog
constexpr int kOpenFileName = 1148;            // its file name box (cmb13)

HWND WaitForWindow(const wchar_t* title, int seconds) {
  for (int i = 0; i < seconds * 10; ++i) {
    if (HWND w = FindWindowW(nullptr, title)) return w;
    Sleep(100);
  }
  return nullptr;
}

void PrintFrame(HWND w) {
  RECT r{};
  GetWindowRect(w, &r);
  std::printf("%ld %ld %ld %ld\n", r.left, r.top, r.right - r.left, r.bottom - r.top);
}

// Waits for a window and prints its frame once it has been drawn.
int PrintFrameOnceShown(const wchar_t* title, int seconds, const char* what) {
  HWND w = WaitForWindow(title, seconds);
  if (!w) {
    std::printf("FAILED: no %s\n", what);
    return 1;
  }
  Sleep(1000);
  PrintFrame(w);
  return 0;
}

std::wstring WindowText(HWND w) {
  wchar_t text[256] = {};
  GetWindowTextW(w, text, 256);
  return text;
}

int failures = 0;

void Expect(bool ok, const wchar_t* what, const std::wstring& seen) {
  std::printf("%s: %ls (%ls)\n", ok ? "ok" : "FAILED", what, seen.c_str());
  if (!ok) ++failures;
}

void ExpectButton(HWND main, int id, const wchar_t* text, bool enabled) {
  HWND button = GetDlgItem(main, id);
  const std::wstring seen = WindowText(button);
  Expect(seen == text, text, seen);
  Expect((IsWindowEnabled(button) != 0) == enabled, enabled ? L"enabled" : L"disabled", seen);
}

// Marks c and g exactly as expected; r where expected (a radio item keeps its type when the
// mark moves on).
bool FlagsMatch(const std::wstring& seen, const std::wstring& expected) {
  for (wchar_t mark : {L'c', L'g'})
    if ((seen.find(mark) != std::wstring::npos) != (expected.find(mark) != std::wstring::npos))
      return false;
  return expected.find(L'r') == std::wstring::npos || seen.find(L'r') != std::wstring::npos;
}

// One "KEY=FLAGS[:TEXT]" against the menus.
void ExpectMenu(const std::vector<probe::MenuLine>& menus, const std::wstring& spec) {
  const std::size_t equals = spec.find(L'=');
  const std::size_t colon = spec.find(L':', equals);
  const std::wstring key = spec.substr(0, equals);
  const probe::MenuLine* item = nullptr;
  for (const auto& line : menus) {
    if (key[0] == L'@' ? line.path == key.substr(1)
                       : line.id != 0 && std::to_wstring(line.id) == key)
      item = &line;
  }
  if (!item || equals == std::wstring::npos) {
    Expect(false, spec.c_str(), L"no such item");
    return;
  }
  bool ok = FlagsMatch(item->flags, spec.substr(equals + 1, colon - equals - 1));
  if (colon != std::wstring::npos) ok = ok && item->text == spec.substr(colon + 1);
  Expect(ok, spec.c_str(), item->flags + L" " + item->text);
}

// The rows as "LABEL=PATH", in order.
void ExpectRows(HWND main, const std::vector<std::wstring>& rows) {
  HWND list = GetDlgItem(main, kDriveList);
  const int count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
  Expect(count == static_cast<int>(rows.size()), L"number of rows", std::to_wstring(count));
  for (int i = 0; i < count && i < static_cast<int>(rows.size()); ++i) {
    const std::wstring seen = probe::ItemText(list, i, 0) + L"=" + probe::ItemText(list, i, 1);
    Expect(seen == rows[i], rows[i].c_str(), seen);
  }
}

// The centre of a list row, as the position of a mouse message to the list.
LPARAM RowCentre(HWND list, int row) {
  const RECT bounds = probe::ItemRect(list, row);
  return MAKELPARAM((bounds.left + bounds.right) / 2, (bounds.top + bounds.bottom) / 2);
}

// The visible pop-up menu of the window's process, or null.
HWND PopupMenuOf(HWND main) {
  DWORD program = 0;
  GetWindowThreadProcessId(main, &program);
  for (HWND w = FindWindowExW(nullptr, nullptr, L"#32768", nullptr); w;
       w = FindWindowExW(nullptr, w, L"#32768", nullptr)) {
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    if (pid == program && IsWindowVisible(w)) return w;
  }
  return nullptr;
}

UINT VirtualKey(const std::wstring& name) {
  if (name == L"down") return VK_DOWN;
  if (name == L"up") return VK_UP;
  if (name == L"right") return VK_RIGHT;
  if (name == L"return") return VK_RETURN;
  if (name == L"escape") return VK_ESCAPE;
  return 0;
}

// The commands for a program with a driver; -1 for a command that is none of them.
int DriverCommand(HWND main, const std::wstring& what, const std::vector<std::wstring>& args) {
  if (what == L"expect-driver") {
    ExpectButton(main, 4, L"Uninstall Driver", true);
    ExpectButton(main, 3, L"Mount...", true);
    ExpectButton(main, 6, L"Unmount All", true);
    const auto menus = probe::ReadMenus(main);
    for (const wchar_t* spec : {L"@0=-:File", L"@1=-:Options", L"@1.0=-:Number of Drives"})
      ExpectMenu(menus, spec);
    return failures ? 1 : 0;
  }
  if (what == L"expect-rows") {
    ExpectRows(main, args);
    return failures ? 1 : 0;
  }
  if (what == L"expect-menu") {
    const auto menus = probe::ReadMenus(main);
    Expect(!menus.empty(), L"menus read from inside the program", L"");
    for (const auto& spec : args) ExpectMenu(menus, spec);
    return failures ? 1 : 0;
  }
  if (what == L"expect-drive-count" && !args.empty()) {
    const int count = _wtoi(args[0].c_str());
    HWND list = GetDlgItem(main, kDriveList);
    const int rows = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    Expect(rows == count, L"a row per drive", std::to_wstring(rows));
    const auto menus = probe::ReadMenus(main);
    for (int i = 0; i <= 7; ++i)
      ExpectMenu(menus,
                 std::to_wstring(10000 + i) + (i == count ? L"=cr:" : L"=-:") + std::to_wstring(i));
    return failures ? 1 : 0;
  }
  if (what == L"menus") {
    for (const auto& line : probe::ReadMenus(main))
      std::printf("%ls %u %ls %ls\n", line.path.c_str(), line.id, line.flags.c_str(),
                  line.text.c_str());
    return 0;
  }
  if (what == L"drop") {
    probe::DropFiles(main, args);
    Sleep(1500);
    return 0;
  }
  if (what == L"double-click" && !args.empty()) {
    HWND list = GetDlgItem(main, kDriveList);
    PostMessageW(list, WM_LBUTTONDBLCLK, MK_LBUTTON, RowCentre(list, _wtoi(args[0].c_str())));
    return PrintFrameOnceShown(kOpenFileTitle, 30, "open-file dialog");
  }
  if (what == L"open-file") {
    HWND dialog = FindWindowW(nullptr, kOpenFileTitle);
    if (!dialog) {
      std::printf("FAILED: no open-file dialog\n");
      return 1;
    }
    if (args.empty()) {
      PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    } else {
      SetDlgItemTextW(dialog, kOpenFileName, args[0].c_str());
      PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    }
    Sleep(1500);
    return 0;
  }
  if (what == L"context-menu" && !args.empty()) {
    HWND list = GetDlgItem(main, kDriveList);
    const LPARAM at = RowCentre(list, _wtoi(args[0].c_str()));
    PostMessageW(list, WM_RBUTTONDOWN, MK_RBUTTON, at);
    PostMessageW(list, WM_RBUTTONUP, 0, at);
    for (int i = 0; i < 100; ++i) {
      if (HWND popup = PopupMenuOf(main)) {
        Sleep(500);
        PrintFrame(popup);
        return 0;
      }
      Sleep(100);
    }
    std::printf("FAILED: no context menu\n");
    return 1;
  }
  if (what == L"keys") {
    for (const auto& key : args) {
      PostMessageW(main, WM_KEYDOWN, VirtualKey(key), 0);
      Sleep(200);
    }
    Sleep(1000);
    return 0;
  }
  if (what == L"failure")
    return PrintFrameOnceShown(kMountFailureTitle, 30, "mount failure window");
  if (what == L"close-failure") {
    if (HWND failure = FindWindowW(nullptr, kMountFailureTitle))
      PostMessageW(failure, WM_COMMAND, IDCANCEL, 0);
    Sleep(1500);
    return 0;
  }
  return -1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring what = argc > 1 ? argv[1] : L"";
  if (what == L"wait" || what == L"wait-driver") {
    HWND main = WaitForWindow(kMainTitle, 120);
    if (!main) {
      std::printf("FAILED: no window \"Corvanth Portable 1.7.3\"\n");
      return 1;
    }
    // Without a driver the window offers to install one, once: decline. With a driver there
    // is nothing to offer.
    const bool driver = what == L"wait-driver";
    HWND offer = WaitForWindow(L"Corvanth Portable", driver ? 3 : 20);
    if (offer) PostMessageW(offer, WM_COMMAND, IDNO, 0);
    if (!offer != driver) {
      std::fprintf(stderr, "FAILED: %s\n",
                   driver ? "a driver install offer with a driver" : "no driver install offer");
      return 1;
    }
    if (offer) {
      std::fprintf(stderr, "ok: the driver install offer is shown\n");
      Sleep(1000);
    }
    PrintFrame(main);
    return 0;
  }
  HWND main = FindWindowW(nullptr, kMainTitle);
  if (!main) {
    std::printf("FAILED: the main window is gone\n");
    return 1;
  }
  std::vector<std::wstring> args;
  for (int i = 2; i < argc; ++i) args.emplace_back(argv[i]);
  if (const int result = DriverCommand(main, what, args); result >= 0) return result;
  if (what == L"expect-no-driver") {
    HWND list = GetDlgItem(main, 50);
    HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
    Expect(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0) == 2, L"two columns", L"");
    Expect(ColumnTitle(list, 0) == L"Drive", L"Drive", ColumnTitle(list, 0));
    Expect(ColumnTitle(list, 1) == L"Image Path", L"Image Path", ColumnTitle(list, 1));
    Expect(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) == 0, L"no rows", L"");
    ExpectButton(main, 4, L"Install Driver", true);
    ExpectButton(main, 3, L"Mount...", false);
    ExpectButton(main, 6, L"Unmount All", false);
    const auto menus = probe::ReadMenus(main);
    for (const wchar_t* spec : {L"@0=g:File", L"@1=g:Options", L"@2=-:Language", L"@3=-:Help"})
      ExpectMenu(menus, spec);
    // Stay on Top puts the window on top and checks its item, and takes both back.
    for (bool on : {true, false}) {
      SendMessageW(main, WM_COMMAND, 10057, 0);
      const bool topmost = (GetWindowLongPtrW(main, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
      Expect(topmost == on, on ? L"stay on top" : L"not on top", L"");
      ExpectMenu(probe::ReadMenus(main), on ? L"10057=c" : L"10057=-");
    }
    return failures ? 1 : 0;
  }
  if (what == L"command" && argc > 2) {
    SendMessageW(main, WM_COMMAND, static_cast<WPARAM>(_wtoi(argv[2])), 0);
    Sleep(500);
    PrintFrame(main);
    return 0;
  }
  if (what == L"menu" && argc > 2) {  // open the menu at a position of the menu bar
    PostMessageW(main, WM_SYSCOMMAND, SC_KEYMENU, 0);
    Sleep(300);
    for (int i = _wtoi(argv[2]); i > 0; --i) PostMessageW(main, WM_KEYDOWN, VK_RIGHT, 0);
    PostMessageW(main, WM_KEYDOWN, VK_DOWN, 0);
    Sleep(800);
    PrintFrame(main);
    return 0;
  }
  if (what == L"close-menu") {
    PostMessageW(main, WM_KEYDOWN, VK_ESCAPE, 0);
    PostMessageW(main, WM_KEYDOWN, VK_ESCAPE, 0);
    Sleep(300);
    return 0;
  }
  if (what == L"about") {
    PostMessageW(main, WM_COMMAND, 10054, 0);
    return PrintFrameOnceShown(kAboutTitle, 20, "about box");
  }
  if (what == L"close-about") {
    if (HWND about = FindWindowW(nullptr, kAboutTitle)) PostMessageW(about, WM_COMMAND, IDOK, 0);
    return 0;
  }
  if (what == L"close") {
    PostMessageW(main, WM_CLOSE, 0, 0);
    return 0;
  }
  std::printf("usage: probe wait|expect-no-driver|command ID|about|close-about|close\n");
  return 2;
}
