// Shows the dialogs of mounting and scanning under Wine, and checks them from a second copy of
// itself through the Win32 API, as a user's screen would show them:
//   dialogs show failure|scan|login|link [LANGUAGE]
//                                          show one (link: our own hyperlink control, checked
//                                          in place); prints what the user's answers gave
//   dialogs check failure|scan|login|link  check the shown one's controls; prints its frame
//   dialogs answer login                    a wrong password (the error box), then the right one
//   dialogs close failure|scan|login|link  the Cancel button (link: the window closed)
//   dialogs close scan-escape               the Escape key in the scan progress window
//   dialogs stop                            the scan ended by its scanner
// A frame is printed as "X Y WIDTH HEIGHT" in screen pixels. Exit code 1 on a failed check.
// The program's declarations come before <windows.h>: its macros share their names.
#include "app/win32/link_window.h"
#include "audio/scan_progress.h"
#include "mounting/reader.h"
#include "platform/dialogs.h"
#include "platform/format.h"
#include "resources/strings.h"

// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

constexpr wchar_t kFailurePath[] =
    L"C:\\Users\\Public\\Documents\\Disc images\\Tom & Jerry - The Complete Collection "
    L"(2004 remaster)\\disc 1.cue";
constexpr wchar_t kScanPath[] =
    L"C:\\Users\\Public\\Music\\Tom & Jerry - The Complete Soundtracks (2004 remaster).flac";
constexpr wchar_t kStopEvent[] = L"CorvanthDialogsStop";
constexpr wchar_t kLinkTitle[] = L"Corvanth link check";
constexpr wchar_t kLinkClass[] = L"CorvanthLinkCheck";
constexpr wchar_t kLinkMarkup[] =
    L"Read the <a href=\"https://www.corvanth.org/manual\" id=\"manual\">manual</a> or write to "
    L"<A ID=\"support\" HREF=\"https://www.corvanth.org/support\">our support</A> when a disc "
    L"image does not mount.";
constexpr DWORD kERROR_ACCESS_DENIED = 5;

int failures = 0;

void Expect(bool ok, const wchar_t* what, const std::wstring& seen = L"") {
  std::printf("%s: %ls%s%ls%s\n", ok ? "ok" : "FAILED", what, seen.empty() ? "" : " (",
              seen.c_str(), seen.empty() ? "" : ")");
  std::fflush(stdout);
  if (!ok) ++failures;
}

// The text by WM_GETTEXT, which reaches an edit control's own text in another process too.
std::wstring Text(HWND w) {
  std::vector<wchar_t> text(static_cast<std::size_t>(SendMessageW(w, WM_GETTEXTLENGTH, 0, 0)) + 1);
  SendMessageW(w, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
  return text.data();
}

std::wstring ItemText(HWND dialog, int id) { return Text(GetDlgItem(dialog, id)); }

void PrintFrame(HWND w) {
  RECT r{};
  GetWindowRect(w, &r);
  std::printf("%ld %ld %ld %ld\n", r.left, r.top, r.right - r.left, r.bottom - r.top);
}

// A visible top-level window titled title with a control id of class kind; waits up to
// seconds for it (0: looks once, and says nothing when there is none).
HWND FindDialog(const wchar_t* title, int id, const wchar_t* kind, int seconds = 60) {
  struct Search {
    const wchar_t* title;
    int id;
    const wchar_t* kind;
    HWND found;
  } search{title, id, kind, nullptr};
  for (int i = 0;; ++i) {
    EnumWindows(
        [](HWND w, LPARAM p) -> BOOL {
          auto* s = reinterpret_cast<Search*>(p);
          wchar_t type[64] = {};
          GetClassNameW(GetDlgItem(w, s->id), type, 64);
          if (!IsWindowVisible(w) || Text(w) != s->title || _wcsicmp(type, s->kind) != 0)
            return TRUE;
          s->found = w;
          return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    if (search.found || i >= seconds * 10) break;
    Sleep(100);
  }
  if (!search.found && seconds > 0) std::printf("FAILED: no window \"%ls\"\n", title);
  return search.found;
}

HWND FailureDialog() { return FindDialog(L"Corvanth", 50, L"Edit"); }
HWND ScanDialog(int seconds = 60) { return FindDialog(L"", 50, PROGRESS_CLASSW, seconds); }
HWND LoginDialogWindow() { return FindDialog(L"Login", 51, L"Edit"); }

// --- Shown here -------------------------------------------------------------------------------

int ShowScan() {
  HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, kStopEvent);
  ScanProgress progress;
  progress.fileName = kScanPath;
  progress.total = 4000;
  progress.position = 1000;
  StartScanProgress(&progress);
  if (!progress.window) {
    std::printf("FAILED: the scan progress window did not start\n");
    return 1;
  }
  // Scans until cancelled or told to stop, as a builder does.
  for (int i = 0; i < 1200 && !progress.cancelled; ++i)
    if (WaitForSingleObject(stop, 100) == WAIT_OBJECT_0) break;
  const bool cancelled = progress.cancelled != 0;
  CloseScanProgress(&progress);
  CloseHandle(stop);
  Expect(ScanDialog(0) == nullptr, L"the window is gone once the scan is closed");
  std::printf("scan %s\n", cancelled ? "cancelled" : "closed");
  return failures ? 1 : 0;
}

int ShowLogin() {
  const std::wstring prompt = platform::FormatText(platform::kLoginPromptTemplate, {L"server"});
  const int result = platform::LoginDialog(
      prompt, L"Corvanth Portable",
      [](const wchar_t* user, const wchar_t* password, bool remember) -> std::uint32_t {
        std::printf("attempt user=%ls password=%ls remember=%d\n", user ? user : L"(none)",
                    password ? password : L"(none)", remember ? 1 : 0);
        std::fflush(stdout);
        return password && std::wcscmp(password, L"right") == 0 ? 0 : kERROR_ACCESS_DENIED;
      });
  std::printf("login %d\n", result);
  return 0;
}

// --- Our hyperlink control, checked in place ---------------------------------------------------

std::vector<std::wstring> notes;  // "NM_CLICK 0 manual https://..."

LRESULT CALLBACK LinkHostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NOTIFY) {
    const auto* link = reinterpret_cast<const NMLINK*>(lParam);
    const wchar_t* kind = link->hdr.code == NM_CLICK    ? L"NM_CLICK"
                          : link->hdr.code == NM_RETURN ? L"NM_RETURN"
                                                        : L"other";
    notes.push_back(std::wstring(kind) + L" " + std::to_wstring(link->item.iLink) + L" " +
                    link->item.szID + L" " + link->item.szUrl + L" from " +
                    std::to_wstring(link->hdr.idFrom));
    return 0;
  }
  if (message == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcW(window, message, wParam, lParam);
}

LPARAM At(POINT p) { return MAKELPARAM(p.x, p.y); }

// The middle of link's first piece, found by hit testing the control's lines.
bool FindLink(HWND control, int link, POINT* at) {
  for (int y = 1; y < 60; y += 2)
    for (int x = 1; x < 400; x += 2) {
      LHITTESTINFO hit{};
      hit.pt = {x, y};
      if (SendMessageW(control, LM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)) &&
          hit.item.iLink == link) {
        *at = {x + 3, y + 2};
        return true;
      }
    }
  return false;
}

void CheckLinkControl(HWND host, HWND control) {
  SIZE ideal{};
  const LRESULT charHeight =
      SendMessageW(control, LM_GETIDEALHEIGHT, 220, reinterpret_cast<LPARAM>(&ideal));
  Expect(charHeight > 0 && ideal.cy >= 2 * charHeight && ideal.cx <= 220,
         L"the ideal size wraps the text to the width",
         std::to_wstring(ideal.cx) + L"x" + std::to_wstring(ideal.cy));
  SendMessageW(control, LM_GETIDEALHEIGHT, 220, 0);

  LITEM item{};
  item.mask = LIF_ITEMINDEX | LIF_ITEMID | LIF_URL | LIF_STATE;
  item.iLink = 1;
  item.stateMask = LIS_ENABLED | LIS_FOCUSED | LIS_VISITED;
  Expect(SendMessageW(control, LM_GETITEM, 0, reinterpret_cast<LPARAM>(&item)) == 1 &&
             std::wstring(item.szID) == L"support" &&
             std::wstring(item.szUrl) == L"https://www.corvanth.org/support" &&
             item.state == LIS_ENABLED,
         L"LM_GETITEM reads the second link (capital tags)", item.szID);
  item.iLink = 2;
  Expect(SendMessageW(control, LM_GETITEM, 0, reinterpret_cast<LPARAM>(&item)) == 0,
         L"LM_GETITEM refuses a third link");

  POINT manual{}, support{};
  Expect(FindLink(control, 0, &manual) && FindLink(control, 1, &support),
         L"LM_HITTEST finds both links");
  Expect(SendMessageW(control, WM_NCHITTEST, 0, 0) == 0, L"outside the control: no hit");

  // A click on the first link; a press on one link released on the other is no click.
  SendMessageW(control, WM_LBUTTONDOWN, MK_LBUTTON, At(manual));
  SendMessageW(control, WM_LBUTTONUP, 0, At(manual));
  SendMessageW(control, WM_LBUTTONDOWN, MK_LBUTTON, At(manual));
  SendMessageW(control, WM_LBUTTONUP, 0, At(support));
  Expect(GetFocus() == control, L"a press on a link takes the focus");
  // Tab moves to the second link, Enter reports it; Tab from the last link leaves.
  MSG tab{control, WM_KEYDOWN, VK_TAB, 0, 0, {}};
  Expect(SendMessageW(control, WM_GETDLGCODE, VK_TAB, reinterpret_cast<LPARAM>(&tab)) ==
             (DLGC_WANTTAB | DLGC_HASSETSEL),
         L"Tab stays in the control before the last link");
  SendMessageW(control, WM_KEYDOWN, VK_TAB, 0);
  SendMessageW(control, WM_KEYDOWN, VK_RETURN, 0);
  Expect(SendMessageW(control, WM_GETDLGCODE, VK_TAB, reinterpret_cast<LPARAM>(&tab)) ==
             (DLGC_WANTCHARS | DLGC_HASSETSEL),
         L"Tab leaves the control from the last link");
  // With LWS_IGNORERETURN, Enter reports nothing.
  SetWindowLongPtrW(control, GWL_STYLE, GetWindowLongPtrW(control, GWL_STYLE) | LWS_IGNORERETURN);
  SendMessageW(control, WM_KEYDOWN, VK_RETURN, 0);
  const std::vector<std::wstring> expected = {
      L"NM_CLICK 0 manual https://www.corvanth.org/manual from 52",
      L"NM_RETURN 1 support https://www.corvanth.org/support from 52"};
  std::wstring seen;
  for (const auto& n : notes) seen += n + L"; ";
  Expect(notes == expected, L"one click and one Enter are reported", seen);
  SetWindowLongPtrW(control, GWL_STYLE, GetWindowLongPtrW(control, GWL_STYLE) & ~LWS_IGNORERETURN);

  // The first link marked visited, then the control left without focus, for the picture.
  LITEM visited{};
  visited.mask = LIF_ITEMINDEX | LIF_STATE;
  visited.iLink = 0;
  visited.state = LIS_VISITED;
  visited.stateMask = LIS_VISITED;
  Expect(SendMessageW(control, LM_SETITEM, 0, reinterpret_cast<LPARAM>(&visited)) == 1,
         L"LM_SETITEM marks a link visited");
  SetFocus(host);
}

int ShowLink() {
  if (!RegisterLinkWindowClass(kLinkClass)) {
    std::printf("FAILED: the link class could not be registered\n");
    return 1;
  }
  WNDCLASSW hostClass{};
  hostClass.lpfnWndProc = LinkHostProc;
  hostClass.hInstance = GetModuleHandleW(nullptr);
  hostClass.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  hostClass.lpszClassName = L"CorvanthLinkHost";
  RegisterClassW(&hostClass);
  HWND host = CreateWindowExW(0, hostClass.lpszClassName, kLinkTitle,
                              WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 100, 100, 260, 110,
                              nullptr, nullptr, hostClass.hInstance, nullptr);
  HWND control =
      CreateWindowExW(0, kLinkClass, kLinkMarkup, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 10, 10, 220,
                      48, host, reinterpret_cast<HMENU>(52), hostClass.hInstance, nullptr);
  SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)),
               TRUE);
  UpdateWindow(host);
  CheckLinkControl(host, control);
  InvalidateRect(control, nullptr, TRUE);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return failures ? 1 : 0;
}

// --- Checked from outside -----------------------------------------------------------------------

bool HasStyle(HWND w, LONG_PTR style) { return (GetWindowLongPtrW(w, GWL_STYLE) & style) != 0; }

int CheckFailure() {
  HWND dialog = FailureDialog();
  if (!dialog) return 1;
  const std::wstring text = platform::FormatText(platform::kMountFailureTemplate, {kFailurePath});
  Expect(ItemText(dialog, 3) == text, L"the text names the path", ItemText(dialog, 3));
  Expect(ItemText(dialog, 50) == LocalText(StringId::kUnrecognizedMedia),
         L"an empty reason shows the default reason", ItemText(dialog, 50));
  Expect(HasStyle(GetDlgItem(dialog, 50), ES_READONLY | ES_MULTILINE),
         L"the reason box is read-only and multi-line");
  Expect(SendDlgItemMessageW(dialog, 53, STM_GETICON, 0, 0) != 0, L"the error icon is set");
  Expect(ItemText(dialog, 1) == L"Send", L"button 1", ItemText(dialog, 1));
  Expect(ItemText(dialog, 2) == L"Cancel", L"button 2", ItemText(dialog, 2));
  PrintFrame(dialog);
  return failures ? 1 : 0;
}

int CheckScan() {
  HWND dialog = ScanDialog();
  if (!dialog) return 1;
  Sleep(500);  // some ticks of the refresh timer
  const std::wstring headline = std::wstring(L"Recreate seek table for: ") + kScanPath +
                                L".\nThis can take up to 20 seconds, please wait a moment.";
  Expect(ItemText(dialog, 3) == headline, L"the headline names the file", ItemText(dialog, 3));
  const std::wstring status = ItemText(dialog, 4);
  Expect(status.rfind(L"25.0% Time Elapsed: ", 0) == 0 && status.back() == L's',
         L"the status line shows the share done", status);
  Expect(SendDlgItemMessageW(dialog, 50, PBM_GETPOS, 0, 0) == 25, L"the bar stands at 25");
  Expect(ItemText(dialog, 2) == L"&Cancel", L"the Cancel button", ItemText(dialog, 2));
  Expect((GetWindowLongPtrW(dialog, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0, L"top-most");
  Expect(!HasStyle(dialog, WS_CAPTION & ~WS_BORDER), L"no caption");
  RECT work{}, frame{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  GetWindowRect(dialog, &frame);
  Expect(frame.right == work.right && frame.bottom == work.bottom,
         L"in the bottom-right corner of the work area");
  HDC screen = GetDC(nullptr);
  const COLORREF inside = GetPixel(screen, frame.left + 4, frame.bottom - 4);
  ReleaseDC(nullptr, screen);
  Expect(inside == GetSysColor(COLOR_INFOBK), L"in the colours of a tooltip");
  PrintFrame(dialog);
  return failures ? 1 : 0;
}

int CheckLogin() {
  HWND dialog = LoginDialogWindow();
  if (!dialog) return 1;
  Expect(ItemText(dialog, 3) == L"Enter your name and password for the server: \"server\".",
         L"the prompt names the server", ItemText(dialog, 3));
  Expect(HasStyle(GetDlgItem(dialog, 51), ES_PASSWORD), L"the password is hidden");
  Expect(ItemText(dialog, 6) == L"&Remember me", L"the remember box", ItemText(dialog, 6));
  Expect(ItemText(dialog, 1) == L"OK" && ItemText(dialog, 2) == L"Cancel", L"OK and Cancel");
  PrintFrame(dialog);
  return failures ? 1 : 0;
}

int AnswerLogin() {
  HWND dialog = LoginDialogWindow();
  if (!dialog) return 1;
  SetDlgItemTextW(dialog, 51, L"wrong");
  PostMessageW(dialog, WM_COMMAND, IDOK, 0);
  // The refused connection shows its system text over the dialog, which stays.
  HWND error = nullptr;
  for (int i = 0; i < 100 && !error; ++i) {
    Sleep(100);
    HWND w = nullptr;
    while ((w = FindWindowExW(nullptr, w, L"#32770", L"Corvanth Portable")))
      if (GetWindow(w, GW_OWNER) == dialog) error = w;
  }
  Expect(error != nullptr, L"a refused login shows the error over the dialog");
  if (error) PostMessageW(error, WM_COMMAND, IDOK, 0);
  Sleep(500);
  Expect(IsWindow(dialog) != 0, L"the dialog stays for another try");
  SetDlgItemTextW(dialog, 50, L"alice");
  SetDlgItemTextW(dialog, 51, L"right");
  SendDlgItemMessageW(dialog, 6, BM_SETCHECK, BST_CHECKED, 0);
  PostMessageW(dialog, WM_COMMAND, IDOK, 0);
  return failures ? 1 : 0;
}

int CheckLink() {
  HWND host = nullptr;
  for (int i = 0; i < 600 && !host; ++i) {
    host = FindWindowW(nullptr, kLinkTitle);
    if (!host) Sleep(100);
  }
  if (!host) {
    std::printf("FAILED: no window \"%ls\"\n", kLinkTitle);
    return 1;
  }
  Sleep(500);
  PrintFrame(host);
  return 0;
}

int Close(const std::wstring& what) {
  if (what == L"failure" || what == L"login" || what == L"scan") {
    HWND dialog = what == L"failure" ? FailureDialog()
                  : what == L"login" ? LoginDialogWindow()
                                     : ScanDialog();
    if (!dialog) return 1;
    PostMessageW(GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0);
    return 0;
  }
  if (what == L"scan-escape") {
    HWND dialog = ScanDialog();
    if (!dialog) return 1;
    PostMessageW(GetDlgItem(dialog, IDCANCEL), WM_KEYDOWN, VK_ESCAPE, 0);
    return 0;
  }
  if (what == L"link") {
    if (HWND host = FindWindowW(nullptr, kLinkTitle)) PostMessageW(host, WM_CLOSE, 0, 0);
    return 0;
  }
  return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring action = argc > 1 ? argv[1] : L"";
  const std::wstring what = argc > 2 ? argv[2] : L"";
  // The language of the reason texts: an index of the Language menu, English by default.
  if (argc > 3) SetCurrentLanguage(_wtoi(argv[3]));
  if (action == L"show") {
    if (what == L"failure") {
      ShowMountError(kFailurePath, L"");
      std::printf("failure closed\n");
      return 0;
    }
    if (what == L"scan") return ShowScan();
    if (what == L"login") return ShowLogin();
    if (what == L"link") return ShowLink();
  }
  if (action == L"check") {
    if (what == L"failure") return CheckFailure();
    if (what == L"scan") return CheckScan();
    if (what == L"login") return CheckLogin();
    if (what == L"link") return CheckLink();
  }
  if (action == L"answer" && what == L"login") return AnswerLogin();
  if (action == L"close") return Close(what);
  if (action == L"stop") {
    HANDLE stop = OpenEventW(EVENT_MODIFY_STATE, FALSE, kStopEvent);
    if (!stop) return 1;
    SetEvent(stop);
    CloseHandle(stop);
    return 0;
  }
  std::printf("usage: dialogs show|check|close failure|scan|login|link, answer login, stop\n");
  return 2;
}
