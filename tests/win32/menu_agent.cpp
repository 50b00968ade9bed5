// Loaded into a running corvanth.exe by the probe (Wine keeps menus private to their process):
// writes every item of the main window's menu bar and of the pop-up menus open in the process,
// with its id, marks and state, into the probe's shared report, signals the probe and unloads
// itself.
// One line per item: "PATH ID FLAGS TEXT", PATH the positions from the menu bar down ("1.0"
// for the first item of the second menu, "popup.N" in an open pop-up menu), FLAGS any of c
// (checked), r (radio mark), g (greyed) or "-".
#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <string>

#include "menu_report.h"

namespace {

constexpr wchar_t kMainTitle[] = L"Corvanth Portable 1.7.3";

void Describe(HMENU menu, const std::wstring& path, std::wstring* out) {
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    wchar_t text[256] = {};
    MENUITEMINFOW item{};
    item.cbSize = sizeof item;
    item.fMask = MIIM_ID | MIIM_STATE | MIIM_FTYPE | MIIM_SUBMENU | MIIM_STRING;
    item.dwTypeData = text;
    item.cch = 255;
    if (!GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &item)) continue;
    const std::wstring at = path.empty() ? std::to_wstring(i) : path + L"." + std::to_wstring(i);
    std::wstring flags;
    if (item.fState & MFS_CHECKED) flags += L'c';
    if (item.fType & MFT_RADIOCHECK) flags += L'r';
    if (item.fState & MFS_GRAYED) flags += L'g';
    *out += at + L" " + std::to_wstring(item.hSubMenu ? 0 : item.wID) + L" " +
            (flags.empty() ? L"-" : flags) + L" " + text + L"\n";
    if (item.hSubMenu) Describe(item.hSubMenu, at, out);
  }
}

BOOL CALLBACK DescribePopup(HWND window, LPARAM report) {
  wchar_t kind[16] = {};
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid != GetCurrentProcessId() || !IsWindowVisible(window) ||
      !GetClassNameW(window, kind, 16) || std::wcscmp(kind, L"#32768") != 0)
    return TRUE;
  if (auto menu = reinterpret_cast<HMENU>(SendMessageW(window, MN_GETHMENU, 0, 0)))
    Describe(menu, L"popup", reinterpret_cast<std::wstring*>(report));
  return TRUE;
}

DWORD WINAPI Report(void* module) {
  std::wstring report;
  if (HWND main = FindWindowW(nullptr, kMainTitle)) Describe(GetMenu(main), L"", &report);
  EnumWindows(DescribePopup, reinterpret_cast<LPARAM>(&report));
  if (HANDLE mapping = OpenFileMappingW(FILE_MAP_WRITE, FALSE, menu_report::kMemoryName)) {
    if (void* view = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, menu_report::kBytes)) {
      const std::size_t chars = std::min<std::size_t>(report.size(), menu_report::kBytes / 2 - 1);
      std::wmemcpy(static_cast<wchar_t*>(view), report.data(), chars);
      static_cast<wchar_t*>(view)[chars] = 0;
      UnmapViewOfFile(view);
    }
    CloseHandle(mapping);
  }
  if (HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, menu_report::kReadyName)) {
    SetEvent(ready);
    CloseHandle(ready);
  }
  // Unloaded again, so that the next report loads (and runs) it afresh.
  FreeLibraryAndExitThread(static_cast<HMODULE>(module), 0);
}

}  // namespace

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, void* /*reserved*/) {
  if (reason == DLL_PROCESS_ATTACH) {
    DisableThreadLibraryCalls(module);
    if (HANDLE thread = CreateThread(nullptr, 0, Report, module, 0, nullptr)) CloseHandle(thread);
  }
  return TRUE;
}
