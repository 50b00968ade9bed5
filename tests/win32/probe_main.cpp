// Looks at a running corvanth.exe from outside, through the Win32 API, for the Wine checks:
//   probe wait        wait for the main window, answer No to the driver offer; print its frame
//   probe expect-no-driver
//                     the list's column titles and the buttons' texts and states without a
//                     driver, in English
//   probe command ID  send a menu command to the main window; print its frame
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

namespace {

constexpr wchar_t kMainTitle[] = L"Corvanth Portable 1.7.3";
constexpr wchar_t kAboutTitle[] = L"About Corvanth Portable";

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

std::wstring WindowText(HWND w) {
  wchar_t text[256] = {};
  GetWindowTextW(w, text, 256);
  return text;
}

// A list column's title, read through memory in the list's own process.
std::wstring ColumnTitle(HWND list, int column) {
  DWORD pid = 0;
  GetWindowThreadProcessId(list, &pid);
  HANDLE process =
      OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
  if (!process) return L"?";
  auto* remote = static_cast<char*>(
      VirtualAllocEx(process, nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  LVCOLUMNW info{};
  info.mask = LVCF_TEXT;
  info.pszText = reinterpret_cast<wchar_t*>(remote + 512);
  info.cchTextMax = 256;
  WriteProcessMemory(process, remote, &info, sizeof info, nullptr);
  wchar_t text[256] = {};
  if (SendMessageW(list, LVM_GETCOLUMNW, column, reinterpret_cast<LPARAM>(remote)))
    ReadProcessMemory(process, remote + 512, text, sizeof text - sizeof(wchar_t), nullptr);
  VirtualFreeEx(process, remote, 0, MEM_RELEASE);
  CloseHandle(process);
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

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring what = argc > 1 ? argv[1] : L"";
  if (what == L"wait") {
    HWND main = WaitForWindow(kMainTitle, 120);
    if (!main) {
      std::printf("FAILED: no window \"Corvanth Portable 1.7.3\"\n");
      return 1;
    }
    // Without a driver the window offers to install one, once; decline.
    if (HWND offer = WaitForWindow(L"Corvanth Portable", 20)) {
      std::fprintf(stderr, "ok: the driver install offer is shown\n");
      PostMessageW(offer, WM_COMMAND, IDNO, 0);
      Sleep(1000);
    } else {
      std::fprintf(stderr, "FAILED: no driver install offer\n");
      return 1;
    }
    PrintFrame(main);
    return 0;
  }
  HWND main = FindWindowW(nullptr, kMainTitle);
  if (!main) {
    std::printf("FAILED: the main window is gone\n");
    return 1;
  }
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
    // Stay on Top puts the window on top, and takes it back. (Wine keeps menus inside their
    // process: their marks are seen on the screenshots, not from here.)
    for (bool on : {true, false}) {
      SendMessageW(main, WM_COMMAND, 10057, 0);
      const bool topmost = (GetWindowLongPtrW(main, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
      Expect(topmost == on, on ? L"stay on top" : L"not on top", L"");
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
    HWND about = WaitForWindow(kAboutTitle, 20);
    if (!about) {
      std::printf("FAILED: no about box\n");
      return 1;
    }
    Sleep(1000);
    PrintFrame(about);
    return 0;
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
