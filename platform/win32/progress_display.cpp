// Platform declarations come before <windows.h>: its macros share their names.
#include "platform/progress_display.h"

#include <memory>

#include "platform/format.h"
#include "platform/win32/win.h"
// After <windows.h>, whose types it uses.
#include <commctrl.h>

namespace platform {

namespace {

// The scan progress dialog of the program's resources and its controls.
constexpr int kProgressDialog = 3;
constexpr int kHeadlineText = 3;
constexpr int kStatusText = 4;
constexpr int kProgressBar = 50;
constexpr UINT_PTR kRefreshTimer = 10;
constexpr UINT kRefreshPeriod = 50;  // milliseconds
constexpr int kHeadlineLimit = 256;  // characters of the headline template, terminator included

// Puts the window into the corner of the desktop away from the taskbar, keeping its size.
void PlaceProgressWindow(HWND window) {
  RECT work{};
  RECT frame{};
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  ::GetWindowRect(window, &frame);
  const ScreenPoint at = ProgressWindowCorner(
      {work.left, work.top, work.right, work.bottom}, ::GetSystemMetrics(SM_CXSCREEN),
      ::GetSystemMetrics(SM_CYSCREEN), frame.right - frame.left, frame.bottom - frame.top);
  ::SetWindowPos(window, nullptr, at.x, at.y, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
}

}  // namespace

// Lives from StartProgressDisplay to CloseProgressDisplay; its dialog runs a modal loop on a
// thread of its own. The dialog reaches it through its user data until the dialog ends, and
// never after: CloseProgressDisplay frees it once the dialog has handled IDOK.
class ProgressDisplay {
 public:
  ProgressDisplay(const std::wstring& headline, ProgressDisplayHooks hooks)
      : headline_(headline), hooks_(std::move(hooks)) {}

  bool Start() {
    ready_ = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!ready_) return false;
    HANDLE thread = ::CreateThread(nullptr, 0, Run, this, 0, nullptr);
    if (thread) {
      ::CloseHandle(thread);
      ::WaitForSingleObject(ready_, INFINITE);
    }
    ::CloseHandle(ready_);
    return thread != nullptr && window_ != nullptr;
  }

  void Close() {
    if (window_ && ::IsWindow(window_))
      ::SendMessageW(window_, WM_COMMAND, IDOK, reinterpret_cast<LPARAM>(window_));
  }

 private:
  static DWORD WINAPI Run(void* parameter) {
    auto* self = static_cast<ProgressDisplay*>(parameter);
    const HANDLE ready = self->ready_;
    const INT_PTR ended =
        ::DialogBoxParamW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kProgressDialog), nullptr,
                          DialogProc, reinterpret_cast<LPARAM>(self));
    // A dialog that never opened has not let the starter go yet.
    if (ended == -1) ::SetEvent(ready);
    return 0;
  }

  static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
      ::SetWindowLongPtrW(dialog, GWLP_USERDATA, lParam);
      reinterpret_cast<ProgressDisplay*>(lParam)->Open(dialog);
      return TRUE;
    }
    if (message == WM_CTLCOLORDLG || message == WM_CTLCOLORSTATIC) {
      // The colours of a tooltip.
      ::SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
      return reinterpret_cast<INT_PTR>(::GetSysColorBrush(COLOR_INFOBK));
    }
    auto* self = reinterpret_cast<ProgressDisplay*>(::GetWindowLongPtrW(dialog, GWLP_USERDATA));
    if (message == WM_TIMER && wParam == kRefreshTimer && self) {
      self->Refresh();
      return TRUE;
    }
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
      if (self && LOWORD(wParam) == IDCANCEL && self->hooks_.cancel) self->hooks_.cancel();
      ::KillTimer(dialog, kRefreshTimer);
      ::SetWindowLongPtrW(dialog, GWLP_USERDATA, 0);
      ::EndDialog(dialog, 0);
      return TRUE;
    }
    return FALSE;
  }

  void Open(HWND dialog) {
    ::SendDlgItemMessageW(dialog, kProgressBar, PBM_SETRANGE32, 0, 100);
    ::SendDlgItemMessageW(dialog, kProgressBar, PBM_SETPOS, 0, 0);
    ::SendDlgItemMessageW(dialog, kProgressBar, PBM_SETSTEP, 1, 0);
    ::SetTimer(dialog, kRefreshTimer, kRefreshPeriod, nullptr);
    wchar_t headline[kHeadlineLimit] = {};
    ::GetDlgItemTextW(dialog, kHeadlineText, headline, kHeadlineLimit);
    ::SetDlgItemTextW(dialog, kHeadlineText, FormatText(headline, {headline_}).c_str());
    PlaceProgressWindow(dialog);
    window_ = dialog;
    ::SetEvent(ready_);
  }

  void Refresh() {
    const HWND dialog = window_;
    if (hooks_.percent)
      ::SendDlgItemMessageW(dialog, kProgressBar, PBM_SETPOS, static_cast<WPARAM>(hooks_.percent()),
                            0);
    if (hooks_.statusLine) ::SetDlgItemTextW(dialog, kStatusText, hooks_.statusLine().c_str());
  }

  std::wstring headline_;
  ProgressDisplayHooks hooks_;
  HANDLE ready_ = nullptr;
  HWND window_ = nullptr;
};

ProgressDisplay* StartProgressDisplay(const std::wstring& headline, ProgressDisplayHooks hooks) {
  auto display = std::make_unique<ProgressDisplay>(headline, std::move(hooks));
  return display->Start() ? display.release() : nullptr;
}

void CloseProgressDisplay(ProgressDisplay* display) {
  const std::unique_ptr<ProgressDisplay> owned(display);
  if (owned) owned->Close();
}

std::uint32_t GetTickCount() { return ::GetTickCount(); }

}  // namespace platform
