// Platform declarations come before <windows.h>: its macros share their names.
#include "platform/dialogs.h"

#include "platform/win32/win.h"

namespace platform {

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

// The login dialog (resource 5) comes with the program's windows; until then it cannot be
// shown, and the caller reports the refused access.
int LoginDialog(const std::wstring& prompt, const std::wstring& errorCaption,
                const LoginHandler& onOk) {
  int result = 0;
  if (SendLoginDialogToSink(prompt, errorCaption, onOk, &result)) return result;
  return -1;
}

// The mount-failure dialog (resource 6) comes with the program's windows; until then its text
// and reason are shown in a message box so that a failure is never silent.
void MountFailureDialog(const std::wstring& text, const std::wstring& reason) {
  int answer = 0;
  if (SendToMessageSink({"MountFailureDialog", kMountFailureTitle, text, reason, 0}, &answer))
    return;
  const std::wstring shown = text + L"\n\n" + reason;
  ::MessageBoxW(nullptr, shown.c_str(), kMountFailureTitle, MB_TOPMOST | MB_ICONERROR);
}

}  // namespace platform
