#include "app/win32/main_window.h"

#include "app/drive_list.h"
#include "app/startup.h"
#include "app/win32/about_box.h"
#include "app/win32/link_window.h"
#include "app/win32/web_pages.h"
#include "driver_channel/adapter.h"
#include "driver_channel/control.h"
#include "driver_channel/mount.h"
#include "install/driver_setup.h"
#include "platform/files.h"
#include "platform/locale.h"
#include "resources/resource_ids.h"
#include "resources/strings.h"

// After the project's headers: <windows.h> defines macros with the names of some of their
// constants.
// clang-format off
#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>
#include <dbt.h>
#include <shellapi.h>
// clang-format on

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr UINT kDriverOfferMessage = WM_USER + 100;
constexpr UINT_PTR kProgressTimer = 10;
constexpr int kMenuFile = 0, kMenuOptions = 1, kMenuLanguage = 2, kMenuHelp = 3;

HINSTANCE instance = nullptr;
bool driverReady = false;
bool driverInstalled = false;

const wchar_t* Text(StringId id) { return LocalText(id); }
std::wstring Text(int id) { return LocalText(static_cast<StringId>(id)); }

// An adapter opened for one command and closed when the command ends.
struct Adapter {
  platform::Handle h = OpenAdapter();
  Adapter() = default;
  Adapter(const Adapter&) = delete;
  Adapter& operator=(const Adapter&) = delete;
  ~Adapter() {
    if (platform::IsValidHandle(h)) platform::CloseHandle(h);
  }
  explicit operator bool() const { return platform::IsValidHandle(h); }
};

void SetMenuText(HMENU menu, UINT item, bool byPosition, const std::wstring& text) {
  MENUITEMINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = MIIM_STRING;
  info.dwTypeData = const_cast<wchar_t*>(text.c_str());
  SetMenuItemInfoW(menu, item, byPosition, &info);
}

HWND DriveList(HWND window) { return GetDlgItem(window, IDC_DRIVE_LIST); }

// The width in pixels of text in the control's font.
int TextWidthIn(HWND control, const wchar_t* text) {
  HDC dc = GetDC(control);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
  SIZE size{};
  GetTextExtentPoint32W(dc, text, lstrlenW(text), &size);
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  return size.cx;
}

// The width of column 0: its title in the list's font and 20 pixels, at least 41.
int DriveColumnWidth(HWND list, const wchar_t* title) {
  const int width = TextWidthIn(list, title);
  return width <= 20 ? 41 : width + 20;
}

void SetColumns(HWND window, bool insert) {
  HWND list = DriveList(window);
  RECT client{};
  GetClientRect(list, &client);
  const wchar_t* titles[2] = {Text(StringId::kDriveColumn), Text(StringId::kImagePathColumn)};
  const int first = DriveColumnWidth(list, titles[0]);
  const int widths[2] = {first, client.right - first};
  for (int i = 0; i < 2; ++i) {
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.pszText = const_cast<wchar_t*>(titles[i]);
    column.cx = widths[i];
    SendMessageW(list, insert ? LVM_INSERTCOLUMNW : LVM_SETCOLUMNW, i,
                 reinterpret_cast<LPARAM>(&column));
  }
  InvalidateRect(list, nullptr, TRUE);
}

// The install button grows to the right, up to the gap before the Mount button, when its text
// would not fit (the Japanese label is longer than the button).
void FitInstallButton(HWND window) {
  HWND button = GetDlgItem(window, IDC_INSTALL_DRIVER);
  wchar_t text[128] = {};
  GetWindowTextW(button, text, 128);
  RECT designed{6, 141, 6 + 81, 141 + 15}, limit{0, 0, 144 - 4, 0};
  MapDialogRect(window, &designed);
  MapDialogRect(window, &limit);
  const int needed = TextWidthIn(button, text) + 4 * GetSystemMetrics(SM_CXEDGE) + 8;
  const int width = std::min<int>(std::max<int>(needed, designed.right - designed.left),
                                  limit.right - designed.left);
  SetWindowPos(button, nullptr, 0, 0, width, designed.bottom - designed.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void RelabelMainWindow(HWND window) {
  HMENU bar = GetMenu(window);
  for (int i = 0; i < 4; ++i) SetMenuText(bar, i, true, Text(i));
  HMENU file = GetSubMenu(bar, kMenuFile);
  SetMenuText(file, IDM_MOUNT, false, Text(StringId::kMount) + std::wstring(L"\tInsert"));
  SetMenuText(file, IDM_UNMOUNT, false, Text(StringId::kUnmount) + std::wstring(L"\tDelete"));
  SetMenuText(file, IDM_UNMOUNT_ALL, false,
              Text(StringId::kUnmountAll) + std::wstring(L"\tCtrl+Delete"));
  HMENU options = GetSubMenu(bar, kMenuOptions);
  SetMenuText(options, 0, true, Text(StringId::kNumberOfDrives));
  SetMenuText(options, IDM_HIDE_UNMOUNTED, false, Text(StringId::kHideUnmountedDrives));
  SetMenuText(options, IDM_STAY_ON_TOP, false, Text(StringId::kStayOnTop));
  SetMenuText(options, IDM_REFRESH, false, Text(StringId::kRefresh) + std::wstring(L"\tF5"));
  HMENU help = GetSubMenu(bar, kMenuHelp);
  SetMenuText(help, IDM_HOMEPAGE, false, Text(StringId::kHomepage));
  SetMenuText(help, IDM_MANUAL, false, Text(StringId::kManual));
  SetMenuText(help, IDM_CHECK_UPDATE, false, Text(StringId::kCheckForUpdate));
  SetMenuText(help, IDM_SUPPORT, false, Text(StringId::kSupport));
  SetMenuText(help, IDM_ABOUT, false, Text(StringId::kAbout));
  DrawMenuBar(window);
  SetColumns(window, false);
  SetDlgItemTextW(window, IDC_INSTALL_DRIVER,
                  Text(driverInstalled ? StringId::kUninstallDriver : StringId::kInstallDriver));
  SetDlgItemTextW(window, IDC_MOUNT, Text(StringId::kMount));
  SetDlgItemTextW(window, IDC_UNMOUNT_ALL, Text(StringId::kUnmountAll));
  FitInstallButton(window);
}

void BuildLanguageMenu(HWND window) {
  HMENU languages = GetSubMenu(GetMenu(window), kMenuLanguage);
  RemoveMenu(languages, 0, MF_BYPOSITION);
  const std::uint16_t user = platform::GetUserDefaultLangId();
  const auto& table = LanguageTable();
  for (int k = 0; k < kLanguageCount; ++k) {
    if (table[k].langId == user) SetCurrentLanguage(k);
    InsertMenuW(languages, k, MF_BYPOSITION | MF_STRING, IDM_LANGUAGE_FIRST + k, table[k].menuName);
  }
  CheckMenuRadioItem(languages, 0, kLanguageCount, CurrentLanguage(), MF_BYPOSITION);
  RelabelMainWindow(window);
}

void SelectLanguage(HWND window, int index) {
  SetCurrentLanguage(index);
  CheckMenuRadioItem(GetSubMenu(GetMenu(window), kMenuLanguage), 0, kLanguageCount, index,
                     MF_BYPOSITION);
  RelabelMainWindow(window);
}

// The drive of a list row: its parameter holds (index << 16) | letter.
LPARAM RowParameter(HWND list, int row) {
  LVITEMW item{};
  item.mask = LVIF_PARAM;
  item.iItem = row;
  SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
  return item.lParam;
}

int SelectedRow(HWND list) {
  const int row = static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, -1, LVNI_SELECTED));
  return row < 0 ? 0 : row;
}

std::uint32_t SelectedDrive(HWND window) {
  HWND list = DriveList(window);
  return static_cast<std::uint32_t>(RowParameter(list, SelectedRow(list)) >> 16);
}

void Refresh(HWND window) {
  const DriverState state = ReadDriverState();
  driverInstalled = state.installed;
  SetDlgItemTextW(window, IDC_INSTALL_DRIVER,
                  Text(state.installed ? StringId::kUninstallDriver : StringId::kInstallDriver));
  FitInstallButton(window);
  EnableWindow(GetDlgItem(window, IDC_INSTALL_DRIVER), TRUE);
  EnableWindow(GetDlgItem(window, IDC_MOUNT), state.installed);
  EnableWindow(GetDlgItem(window, IDC_UNMOUNT_ALL), state.installed);
  HMENU bar = GetMenu(window);
  if (state.compatible && state.driveCount <= 7)
    CheckMenuRadioItem(bar, IDM_DRIVE_COUNT_FIRST, IDM_DRIVE_COUNT_LAST,
                       IDM_DRIVE_COUNT_FIRST + state.driveCount, MF_BYCOMMAND);
  const UINT menuState = MF_BYPOSITION | (state.installed ? MF_ENABLED : MF_GRAYED);
  EnableMenuItem(bar, kMenuFile, menuState);
  EnableMenuItem(bar, kMenuOptions, menuState);
  DrawMenuBar(window);
  driverReady = state.installed;

  HWND list = DriveList(window);
  const int remembered = static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, -1, LVNI_SELECTED));
  SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
  int rows = 0;
  for (DriveRow& row : ReadDriveList(state)) {
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = rows;
    item.pszText = row.label.data();
    item.lParam = static_cast<LPARAM>((row.index << 16) | row.letter);
    const int at =
        static_cast<int>(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
    LVITEMW path{};
    path.iSubItem = 1;
    path.pszText = row.imagePath.data();
    SendMessageW(list, LVM_SETITEMTEXTW, at, reinterpret_cast<LPARAM>(&path));
    ++rows;
  }
  const int select = remembered >= 0 && remembered < rows ? remembered : 0;
  LVITEMW mark{};
  mark.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  mark.state = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageW(list, LVM_SETITEMSTATE, select, reinterpret_cast<LPARAM>(&mark));
}

// The open-file filter, written as one string with "|" between its parts.
std::vector<wchar_t> OpenFilter() {
  static const char kFilter[] =
      "All image files (*.ccd;*.cue;*.iso;*.isz;*.mds;*.nrg)|*.ccd;*.cue;*.iso;*.isz;*.mds;*.nrg|"
      "CloneCD image files (*.ccd)|*.ccd|"
      "Cue sheet files of APE/FLAC/M4A/TTA/WAV/WV/BIN (*.cue)|*.cue|"
      "Standard ISO image files (*.iso)|*.iso|Compressed ISO image files (*.isz)|*.isz|"
      "Media descriptor image files (*.mds)|*.mds|Nero image files (*.nrg)|*.nrg|"
      "All files (*.*)|*.*||";
  std::vector<wchar_t> filter;
  for (const char* p = kFilter; *p; ++p) filter.push_back(*p == '|' ? L'\0' : wchar_t(*p));
  filter.push_back(L'\0');
  return filter;
}

void MountDialog(HWND window, std::uint32_t drive) {
  Adapter adapter;
  if (!adapter) return;
  const std::vector<wchar_t> filter = OpenFilter();
  wchar_t file[MAX_PATH] = {};
  OPENFILENAMEW open{};
  open.lStructSize = sizeof open;
  open.hwndOwner = window;
  open.lpstrFilter = filter.data();
  open.lpstrFile = file;
  open.nMaxFile = MAX_PATH;
  open.Flags = OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST |
               OFN_ENABLESIZING | OFN_EXPLORER;
  if (GetOpenFileNameW(&open)) MountImage(adapter.h, file, drive);
}

void UnmountOne(std::uint32_t drive) {
  if (Adapter adapter; adapter) UnmountDrive(adapter.h, drive);
}

void ShowContextMenu(HWND window, int row) {
  const LPARAM parameter = RowParameter(DriveList(window), row);
  const UINT drive = static_cast<UINT>(parameter >> 16) & 0xFF;
  const UINT letter = static_cast<UINT>(parameter & 0xFF);
  bool mounted = false;
  if (Adapter adapter; adapter) mounted = QueryDriveState(adapter.h, drive) == 1;
  HMENU menu = CreatePopupMenu();
  if (mounted) {
    AppendMenuW(menu, MF_STRING, IDM_CONTEXT_UNMOUNT + drive, Text(StringId::kUnmount));
    AppendMenuW(menu, MF_STRING, IDM_CONTEXT_OPEN + letter, Text(StringId::kOpen));
  } else {
    AppendMenuW(menu, MF_STRING, IDM_CONTEXT_MOUNT + drive, Text(StringId::kMount));
  }
  const DWORD at = GetMessagePos();
  TrackPopupMenu(menu, TPM_LEFTBUTTON, static_cast<short>(LOWORD(at)),
                 static_cast<short>(HIWORD(at)), 0, window, nullptr);
  DestroyMenu(menu);
}

void ToggleHiddenDrives(HWND window) {
  const std::uint32_t hide = ReadHideDrivesSetting() ? 0 : 1;
  if (Adapter adapter; adapter) {
    SetHideDrives(adapter.h, hide);
    ApplySettings(adapter.h);
  }
  CheckMenuItem(GetMenu(window), IDM_HIDE_UNMOUNTED, hide ? MF_CHECKED : MF_UNCHECKED);
}

void ToggleStayOnTop(HWND window) {
  const bool topmost = (GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
  SetWindowPos(window, topmost ? HWND_NOTOPMOST : HWND_TOPMOST, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE);
  CheckMenuItem(GetMenu(window), IDM_STAY_ON_TOP, topmost ? MF_UNCHECKED : MF_CHECKED);
}

void InstallOrUninstall(HWND window) {
  const auto owner = reinterpret_cast<std::intptr_t>(window);
  if (!ReadDriverState().installed) {
    LaunchDriverSetup(owner, DriverAction::Install);
  } else if (MessageBoxW(window, Text(StringId::kUninstallDriverQuestion), Caption().c_str(),
                         MB_YESNO | MB_ICONQUESTION) == IDYES) {
    LaunchDriverSetup(owner, DriverAction::Remove);
  }
  Refresh(window);
}

// Mounts the first dropped file in drive 0 when it exists and is no folder.
void MountDropped(HWND window, HDROP drop) {
  if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
  wchar_t name[301] = {};
  DragQueryFileW(drop, 0, name, 300);
  DragFinish(drop);
  const DWORD attributes = GetFileAttributesW(name);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return;
  if (Adapter adapter; adapter) MountImage(adapter.h, name, 0);
  Refresh(window);
}

void Initialise(HWND window) {
  DragAcceptFiles(window, TRUE);
  SetColumns(window, true);
  BuildLanguageMenu(window);
  if (ReadHideDrivesSetting() != 0) CheckMenuItem(GetMenu(window), IDM_HIDE_UNMOUNTED, MF_CHECKED);
  HWND bar = GetDlgItem(window, IDC_PROGRESS_BAR);
  SendMessageW(bar, PBM_SETRANGE32, 0, 1000);
  SendMessageW(bar, PBM_SETPOS, 0, 0);
  SendMessageW(bar, PBM_SETSTEP, 1, 0);
  SetWindowTextA(window, (std::string(kCaptionA) + " " + kProgramVersion).c_str());
  const auto icon = [](int metric) {
    return reinterpret_cast<LPARAM>(LoadImageW(instance, MAKEINTRESOURCEW(IDI_PROGRAM), IMAGE_ICON,
                                               GetSystemMetrics(metric), GetSystemMetrics(metric),
                                               LR_DEFAULTCOLOR));
  };
  SendMessageW(window, WM_SETICON, ICON_BIG, icon(SM_CXICON));
  SendMessageW(window, WM_SETICON, ICON_SMALL, icon(SM_CXSMICON));
  HWND list = DriveList(window);
  // The Explorer look, where the theme library is already loaded.
  if (HMODULE theme = GetModuleHandleW(L"uxtheme")) {
    using SetThemeFn = HRESULT(WINAPI*)(HWND, LPCWSTR, LPCWSTR);
    if (auto setTheme = reinterpret_cast<SetThemeFn>(
            reinterpret_cast<void*>(GetProcAddress(theme, "SetWindowTheme"))))
      setTheme(list, L"Explorer", nullptr);
  }
  SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
}

void OnCommand(HWND window, UINT id) {
  if (id >= IDM_DRIVE_COUNT_FIRST && id <= IDM_DRIVE_COUNT_LAST) {
    if (Adapter adapter; adapter)
      SetDriveCount(adapter.h, static_cast<std::uint8_t>(id - IDM_DRIVE_COUNT_FIRST), 1);
    Refresh(window);
    return;
  }
  if (id >= IDM_LANGUAGE_FIRST && id <= IDM_LANGUAGE_LAST) {
    SelectLanguage(window, static_cast<int>(id - IDM_LANGUAGE_FIRST));
    return;
  }
  switch (id & 0xFF00) {
    case IDM_CONTEXT_MOUNT:
      MountDialog(window, id & 0xFF);
      Refresh(window);
      return;
    case IDM_CONTEXT_UNMOUNT:
      UnmountOne(id & 0xFF);
      Refresh(window);
      return;
    case IDM_CONTEXT_OPEN: {
      const wchar_t root[] = {static_cast<wchar_t>(id & 0xFF), L':', L'\\', 0};
      ShellExecuteW(nullptr, L"open", root, nullptr, nullptr, SW_SHOW);
      return;
    }
  }
  switch (id) {
    case IDOK:
    case IDCANCEL: DestroyWindow(window); break;
    case IDM_MOUNT:
      MountDialog(window, SelectedDrive(window));
      Refresh(window);
      break;
    case IDC_INSTALL_DRIVER: InstallOrUninstall(window); break;
    case IDM_UNMOUNT:
      UnmountOne(SelectedDrive(window));
      Refresh(window);
      break;
    case IDM_UNMOUNT_ALL:
      if (Adapter adapter; adapter) UnmountAllDrives(adapter.h);
      Refresh(window);
      break;
    case IDM_HOMEPAGE: OpenWebPage(L"corvanth/portable.htm"); break;
    case IDM_MANUAL: OpenWebPage(L"corvanth/manual_portable.htm"); break;
    case IDM_SUPPORT: OpenWebPage(L"support.htm"); break;
    case IDM_CHECK_UPDATE: OpenWebPage(UpdateCheckReference()); break;
    case IDM_ABOUT: ShowAboutBox(window); break;
    case IDM_HIDE_UNMOUNTED: ToggleHiddenDrives(window); break;
    case IDM_STAY_ON_TOP: ToggleStayOnTop(window); break;
    case IDM_REFRESH: Refresh(window); break;
  }
}

INT_PTR CALLBACK MainDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      Initialise(window);
      Refresh(window);
      PostMessageW(window, kDriverOfferMessage, 0, 0);
      return TRUE;
    case kDriverOfferMessage:
      if (DriverMissingAtStart() &&
          MessageBoxW(window, Text(StringId::kInstallDriverQuestion), Caption().c_str(),
                      MB_YESNO | MB_ICONINFORMATION) == IDYES) {
        LaunchDriverSetup(reinterpret_cast<std::intptr_t>(window), DriverAction::Install);
        Refresh(window);
      }
      return TRUE;
    case WM_COMMAND: OnCommand(window, LOWORD(wParam)); return TRUE;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (header->idFrom != IDC_DRIVE_LIST || !driverReady) return FALSE;
      const int row = reinterpret_cast<const NMITEMACTIVATE*>(lParam)->iItem;
      if (row < 0) return FALSE;
      if (header->code == NM_RCLICK) ShowContextMenu(window, row);
      if (header->code == NM_DBLCLK) {
        MountDialog(window, static_cast<std::uint32_t>(RowParameter(DriveList(window), row) >> 16));
        Refresh(window);
      }
      return TRUE;
    }
    case WM_TIMER:
      if (wParam == kProgressTimer) SendDlgItemMessageW(window, IDC_PROGRESS_BAR, PBM_STEPIT, 0, 0);
      return TRUE;
    case WM_CTLCOLORSTATIC:
      if (GetDlgCtrlID(reinterpret_cast<HWND>(lParam)) != IDC_PROGRESS_NOTE) return FALSE;
      SetTextColor(reinterpret_cast<HDC>(wParam), RGB(0, 0, 0));
      SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
      return reinterpret_cast<INT_PTR>(GetStockObject(WHITE_BRUSH));
    case WM_DEVICECHANGE:
      // While the driver is being set up, its devices come and go; one refresh follows.
      if (DriverSetupBusy()) return TRUE;
      if ((wParam == DBT_DEVICEARRIVAL || wParam == DBT_DEVICEREMOVECOMPLETE) && lParam &&
          reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam)->dbch_devicetype == DBT_DEVTYP_VOLUME)
        Refresh(window);
      return TRUE;
    case WM_DROPFILES: MountDropped(window, reinterpret_cast<HDROP>(wParam)); return TRUE;
    case WM_DESTROY: PostQuitMessage(0); return TRUE;
  }
  return FALSE;
}

}  // namespace

void PrepareWindowProgram() {
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  // A window program has no console; started from one, its usage and version text go there.
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if ((out == nullptr || out == INVALID_HANDLE_VALUE) && AttachConsole(ATTACH_PARENT_PROCESS))
    std::freopen("CONOUT$", "w", stdout);
  instance = GetModuleHandleW(nullptr);
}

int RunMainWindow() {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LINK_CLASS | ICC_LISTVIEW_CLASSES |
                                                     ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  RegisterFallbackLinkClass();
  HWND window =
      CreateDialogParamW(instance, MAKEINTRESOURCEW(IDR_MAIN), nullptr, MainDialogProc, 0);
  if (!window) return 0;
  ShowWindow(window, SW_SHOW);
  // The keys of the File menu and Help's manual; F5 refreshes as the Options menu says.
  ACCEL keys[] = {
      {FVIRTKEY, VK_INSERT, IDM_MOUNT},
      {FVIRTKEY, VK_DELETE, IDM_UNMOUNT},
      {FVIRTKEY | FCONTROL, VK_DELETE, IDM_UNMOUNT_ALL},
      {FVIRTKEY, VK_F1, IDM_MANUAL},
      {FVIRTKEY | FCONTROL, 'M', IDM_MOUNT},
      {FVIRTKEY | FCONTROL, 'U', IDM_UNMOUNT},
      {FVIRTKEY | FCONTROL | FALT, 'U', IDM_UNMOUNT_ALL},
      {FVIRTKEY, VK_F5, IDM_REFRESH},
  };
  HACCEL accelerators = CreateAcceleratorTableW(keys, static_cast<int>(std::size(keys)));
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (TranslateAcceleratorW(window, accelerators, &message)) continue;
    if (IsDialogMessageW(window, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  DestroyAcceleratorTable(accelerators);
  return 0;
}
