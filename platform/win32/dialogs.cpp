// Platform declarations come before <windows.h>: its macros share their names.
#include "platform/dialogs.h"

#include "platform/system_error.h"
#include "platform/win32/win.h"

namespace platform {

namespace {

// The dialog templates of the program's resources and their controls.
constexpr int kLoginDialog = 5;
constexpr int kMountFailureDialog = 6;
constexpr int kPromptText = 3;
constexpr int kUserEdit = 50;
constexpr int kPasswordEdit = 51;
constexpr int kRememberBox = 6;
constexpr int kErrorIcon = 53;
constexpr int kReasonEdit = 50;
constexpr int kFieldLimit = 256;  // characters read from each field, terminator included

struct LoginState {
  const std::wstring& prompt;
  const std::wstring& errorCaption;
  const LoginHandler& onOk;
};

// OK: connect with what was typed; the password is wiped as soon as the attempt returns, so it
// lives in this process only for as long as the connection needs it.
void TryLogin(HWND dialog, const LoginState& state) {
  wchar_t user[kFieldLimit] = {};
  wchar_t password[kFieldLimit] = {};
  ::GetDlgItemTextW(dialog, kUserEdit, user, kFieldLimit);
  ::GetDlgItemTextW(dialog, kPasswordEdit, password, kFieldLimit);
  const bool remember = ::IsDlgButtonChecked(dialog, kRememberBox) == BST_CHECKED;
  const std::uint32_t error =
      state.onOk(user[0] ? user : nullptr, password[0] ? password : nullptr, remember);
  ::SecureZeroMemory(password, sizeof password);
  if (error == 0) {
    ::EndDialog(dialog, 1);
    return;
  }
  ::MessageBoxW(dialog, SystemErrorText(error).c_str(), state.errorCaption.c_str(),
                MB_TOPMOST | MB_ICONERROR);
}

INT_PTR CALLBACK LoginProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    ::SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    ::SetDlgItemTextW(dialog, kPromptText, reinterpret_cast<LoginState*>(lParam)->prompt.c_str());
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  const auto* state = reinterpret_cast<const LoginState*>(::GetWindowLongPtrW(dialog, DWLP_USER));
  if (!state) return FALSE;
  switch (LOWORD(wParam)) {
    case IDOK: TryLogin(dialog, *state); return TRUE;
    case IDCANCEL: ::EndDialog(dialog, 0); return TRUE;
  }
  return FALSE;
}

struct MountFailure {
  const std::wstring& text;
  const std::wstring& reason;
};

INT_PTR CALLBACK MountFailureProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    const auto* failure = reinterpret_cast<const MountFailure*>(lParam);
    ::SendDlgItemMessageW(dialog, kErrorIcon, STM_SETICON,
                          reinterpret_cast<WPARAM>(::LoadIconW(nullptr, IDI_ERROR)), 0);
    ::SetDlgItemTextW(dialog, kPromptText, failure->text.c_str());
    ::SetDlgItemTextW(dialog, kReasonEdit, failure->reason.c_str());
    // The focus on Cancel rather than on the reason, which would show it all selected.
    ::SetFocus(::GetDlgItem(dialog, IDCANCEL));
    return FALSE;
  }
  // "Send" has nowhere to send to; Cancel (and Escape) close the dialog.
  if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL) {
    ::EndDialog(dialog, IDCANCEL);
    return TRUE;
  }
  return FALSE;
}

}  // namespace

int MessageBoxW(const std::wstring& text, const std::wstring& caption, std::uint32_t flags) {
  int answer = 0;
  if (SendToMessageSink({"MessageBoxW", caption, text, {}, flags}, &answer)) return answer;
  return ::MessageBoxW(nullptr, text.c_str(), caption.c_str(), flags);
}

int MessageBoxA(const std::string& text, const std::string& caption, std::uint32_t flags) {
  int answer = 0;
  if (SendToMessageSink({"MessageBoxA",
                         std::wstring(caption.begin(), caption.end()),
                         std::wstring(text.begin(), text.end()),
                         {},
                         flags},
                        &answer))
    return answer;
  return ::MessageBoxA(nullptr, text.c_str(), caption.c_str(), flags);
}

int LoginDialog(const std::wstring& prompt, const std::wstring& errorCaption,
                const LoginHandler& onOk) {
  int result = 0;
  if (SendLoginDialogToSink(prompt, errorCaption, onOk, &result)) return result;
  LoginState state{prompt, errorCaption, onOk};
  const INT_PTR ended =
      ::DialogBoxParamW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kLoginDialog), nullptr,
                        LoginProc, reinterpret_cast<LPARAM>(&state));
  return ended == 1 ? 1 : ended == 0 ? 0 : -1;
}

void MountFailureDialog(const std::wstring& text, const std::wstring& reason) {
  int answer = 0;
  if (SendToMessageSink({"MountFailureDialog", kMountFailureTitle, text, reason, 0}, &answer))
    return;
  MountFailure failure{text, reason};
  if (::DialogBoxParamW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kMountFailureDialog), nullptr,
                        MountFailureProc, reinterpret_cast<LPARAM>(&failure)) != -1)
    return;
  // Without the dialog (a program built without the resources) the failure still shows.
  const std::wstring shown = text + L"\n\n" + reason;
  ::MessageBoxW(nullptr, shown.c_str(), kMountFailureTitle, MB_TOPMOST | MB_ICONERROR);
}

}  // namespace platform
