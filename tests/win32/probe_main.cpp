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
// The driver setup, with the stand-in program started without a driver (its setup a stand-in):
//   probe handle      print the main window's handle as the program passes it (-XI:%d)
//   probe install     press Install Driver without waiting for it; print the frame once the
//                     progress note shows
//   probe expect-setup busy|idle
//                     busy: the progress note and its stepping bar show, the button is
//                     disabled; idle: both are hidden and the button is enabled again
//   probe device-change busy|idle
//                     idle: volume arrivals and removals refresh the list (which enables the
//                     button), other device events do not; busy: a volume arrival does not
//   probe restart-box wait for the restart message owned by the main window; print its frame
//   probe expect-no-restart-box
//                     wait for the setup to end; no restart message follows
//   probe close-box
// Mounting a compressed-audio cue sheet by dropping it:
//   probe scan NAME   drop NAME and wait for the scan progress window; hold the scan (the
//                     window's thread, which mounts) so that the window stays for its photograph;
//                     print the window's frame
//   probe expect-scan-ended
//                     let the scan go on; the scan progress window goes when it ends
// A frame is printed as "X Y WIDTH HEIGHT" in screen pixels. Exit code 1 on a failed check.
// clang-format off
#include <windows.h>
#include <commctrl.h>
#include <dbt.h>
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

// The visible top-level windows of a class in the window's process.
std::vector<HWND> VisibleWindowsOf(HWND main, const wchar_t* windowClass) {
  DWORD program = 0;
  GetWindowThreadProcessId(main, &program);
  std::vector<HWND> found;
  for (HWND w = FindWindowExW(nullptr, nullptr, windowClass, nullptr); w;
       w = FindWindowExW(nullptr, w, windowClass, nullptr)) {
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    if (pid == program && IsWindowVisible(w)) found.push_back(w);
  }
  return found;
}

// The visible pop-up menu of the window's process, or null.
HWND PopupMenuOf(HWND main) {
  const auto popups = VisibleWindowsOf(main, L"#32768");
  return popups.empty() ? nullptr : popups.front();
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

constexpr int kInstallButton = 4;
constexpr int kProgressNote = 7;
constexpr int kProgressBar = 51;
constexpr wchar_t kCaption[] = L"Corvanth Portable";
constexpr wchar_t kInstallingDriver[] =
    L"Installing driver...\nThis can take up to 1 minute, please wait a moment.";
constexpr wchar_t kRestartNeeded[] = L"You need to restart your computer to use Corvanth.";
constexpr wchar_t kScanText[] = L"Recreate seek table for: ";

bool ItemVisible(HWND main, int id) { return IsWindowVisible(GetDlgItem(main, id)) != 0; }

bool ButtonEnabled(HWND main) { return IsWindowEnabled(GetDlgItem(main, kInstallButton)) != 0; }

// Sends a device event as the system broadcasts it; type 0 sends no record.
void SendDeviceChange(HWND main, WPARAM event, DWORD type) {
  DEV_BROADCAST_VOLUME volume{};
  volume.dbcv_size = sizeof volume;
  volume.dbcv_devicetype = type;
  DWORD_PTR result = 0;
  SendMessageTimeoutW(main, WM_DEVICECHANGE, event, type ? reinterpret_cast<LPARAM>(&volume) : 0,
                      SMTO_BLOCK, 5000, &result);
  Sleep(300);
}

int ExpectSetup(HWND main, bool busy) {
  Expect(ItemVisible(main, kProgressNote) == busy, busy ? L"note shown" : L"note hidden", L"");
  Expect(ItemVisible(main, kProgressBar) == busy, busy ? L"bar shown" : L"bar hidden", L"");
  Expect(ButtonEnabled(main) != busy, busy ? L"button disabled" : L"button enabled",
         WindowText(GetDlgItem(main, kInstallButton)));
  if (busy) {
    const std::wstring note = WindowText(GetDlgItem(main, kProgressNote));
    Expect(note == kInstallingDriver, L"the installing note", note);
    HWND bar = GetDlgItem(main, kProgressBar);
    const LRESULT before = SendMessageW(bar, PBM_GETPOS, 0, 0);
    Sleep(600);
    const LRESULT after = SendMessageW(bar, PBM_GETPOS, 0, 0);
    Expect(after != before, L"the bar steps",
           std::to_wstring(before) + L" " + std::to_wstring(after));
  }
  return failures ? 1 : 0;
}

int ExpectDeviceChange(HWND main, bool busy) {
  if (busy) {
    SendDeviceChange(main, DBT_DEVICEARRIVAL, DBT_DEVTYP_VOLUME);
    Expect(!ButtonEnabled(main), L"no refresh while busy", L"");
    Expect(ItemVisible(main, kProgressNote), L"still busy", L"");
    return failures ? 1 : 0;
  }
  struct Case {
    const wchar_t* name;
    WPARAM event;
    DWORD type;
    bool refresh;
  };
  const Case cases[] = {
      {L"a volume arrives: refresh", DBT_DEVICEARRIVAL, DBT_DEVTYP_VOLUME, true},
      {L"a volume is removed: refresh", DBT_DEVICEREMOVECOMPLETE, DBT_DEVTYP_VOLUME, true},
      {L"a port arrives: no refresh", DBT_DEVICEARRIVAL, DBT_DEVTYP_PORT, false},
      {L"devices changed: no refresh", DBT_DEVNODES_CHANGED, 0, false},
  };
  // The refresh is seen by the button it enables again.
  for (const Case& c : cases) {
    EnableWindow(GetDlgItem(main, kInstallButton), FALSE);
    SendDeviceChange(main, c.event, c.type);
    Expect(ButtonEnabled(main) == c.refresh, c.name, L"");
  }
  EnableWindow(GetDlgItem(main, kInstallButton), TRUE);
  return failures ? 1 : 0;
}

// A top-level window of the program's process that has a static child whose text begins with
// the given text; that text is returned too.
HWND WindowWithText(HWND main, const wchar_t* text, std::wstring* seen) {
  for (HWND w : VisibleWindowsOf(main, L"#32770")) {
    if (w == main) continue;
    for (HWND child = FindWindowExW(w, nullptr, L"Static", nullptr); child;
         child = FindWindowExW(w, child, L"Static", nullptr)) {
      const std::wstring shown = WindowText(child);
      if (shown.rfind(text, 0) == 0) {
        *seen = shown;
        return w;
      }
    }
  }
  return nullptr;
}

HWND WaitForWindowWithText(HWND main, const wchar_t* text, int tenths, std::wstring* seen) {
  for (int i = 0; i < tenths; ++i) {
    if (HWND w = WindowWithText(main, text, seen)) return w;
    Sleep(100);
  }
  return nullptr;
}

// Holds or lets go the thread of the main window, which mounts.
void SuspendMountingThread(HWND main, bool suspend) {
  const DWORD id = GetWindowThreadProcessId(main, nullptr);
  if (HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, id)) {
    if (suspend)
      SuspendThread(thread);
    else
      ResumeThread(thread);
    CloseHandle(thread);
  }
}

// The commands of the driver setup and of scanning; -1 for a command that is none of them.
int SetupCommand(HWND main, const std::wstring& what, const std::vector<std::wstring>& args) {
  if (what == L"handle") {
    std::printf("%d\n", static_cast<int>(reinterpret_cast<INT_PTR>(main)));
    return 0;
  }
  if (what == L"install") {
    PostMessageW(main, WM_COMMAND, kInstallButton, 0);
    for (int i = 0; i < 200 && !ItemVisible(main, kProgressNote); ++i) Sleep(100);
    if (!ItemVisible(main, kProgressNote)) {
      std::printf("FAILED: no progress note\n");
      return 1;
    }
    Sleep(1000);
    PrintFrame(main);
    return 0;
  }
  if (what == L"expect-setup" && !args.empty()) return ExpectSetup(main, args[0] == L"busy");
  if (what == L"device-change" && !args.empty())
    return ExpectDeviceChange(main, args[0] == L"busy");
  if (what == L"restart-box") {
    std::wstring seen;
    HWND box = WaitForWindowWithText(main, kRestartNeeded, 300, &seen);
    if (!box) {
      std::printf("FAILED: no restart message\n");
      return 1;
    }
    Expect(seen == kRestartNeeded, L"the restart message", seen);
    Expect(WindowText(box) == kCaption, L"titled with the caption", WindowText(box));
    Expect(GetWindow(box, GW_OWNER) == main, L"owned by the main window", L"");
    if (failures) return 1;
    Sleep(1000);
    PrintFrame(box);
    return 0;
  }
  if (what == L"expect-no-restart-box") {
    for (int i = 0; i < 600 && ItemVisible(main, kProgressNote); ++i) Sleep(100);
    Sleep(1500);
    std::wstring seen;
    Expect(!ItemVisible(main, kProgressNote), L"the setup has ended", L"");
    Expect(!WindowWithText(main, kRestartNeeded, &seen), L"no restart message", L"");
    return failures ? 1 : 0;
  }
  if (what == L"close-box") {
    std::wstring seen;
    if (HWND box = WindowWithText(main, kRestartNeeded, &seen))
      PostMessageW(box, WM_COMMAND, IDOK, 0);
    Sleep(1000);
    return 0;
  }
  if (what == L"scan" && !args.empty()) {
    probe::DropFiles(main, args);
    std::wstring seen;
    HWND scan = nullptr;
    for (int i = 0; i < 6000 && !scan; ++i) {
      scan = WindowWithText(main, kScanText, &seen);
      if (!scan) Sleep(10);
    }
    if (!scan) {
      std::printf("FAILED: no scan progress window\n");
      return 1;
    }
    // A fast disk scans in a blink: the scan waits for the photograph. The window has a thread
    // of its own and keeps ticking.
    SuspendMountingThread(main, true);
    Expect(seen.find(args[0].substr(0, args[0].rfind(L'.'))) != std::wstring::npos,
           L"the scan names the audio file", seen);
    Expect(GetWindowTextLengthW(scan) == 0, L"no caption", WindowText(scan));
    Expect((GetWindowLongPtrW(scan, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0, L"top-most", L"");
    // The status line, filled in by the window's timer.
    Sleep(300);
    const std::wstring status = WindowText(GetDlgItem(scan, 4));
    float percent = -1;
    int seconds = -1;
    Expect(std::swscanf(status.c_str(), L"%f%% Time Elapsed: %d s", &percent, &seconds) == 2 &&
               percent >= 0 && percent <= 100 && seconds >= 0,
           L"the status line", status);
    if (failures) return 1;
    PrintFrame(scan);
    return 0;
  }
  if (what == L"expect-scan-ended") {
    SuspendMountingThread(main, false);
    std::wstring seen;
    for (int i = 0; i < 600 && WindowWithText(main, kScanText, &seen); ++i) Sleep(100);
    Expect(!WindowWithText(main, kScanText, &seen), L"the scan window has gone", L"");
    return failures ? 1 : 0;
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
  if (const int result = SetupCommand(main, what, args); result >= 0) return result;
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
