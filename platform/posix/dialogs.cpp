#include "platform/dialogs.h"

#include <cstdio>

#include "platform/text.h"

namespace platform {

int MessageBoxW(const std::wstring& text, const std::wstring& caption, std::uint32_t flags) {
  int answer = 0;
  if (SendToMessageSink({"MessageBoxW", caption, text, {}, flags}, &answer)) return answer;
  return MessageBoxA(ToUtf8(text), ToUtf8(caption), flags);
}

int MessageBoxA(const std::string& text, const std::string& caption, std::uint32_t flags) {
  int answer = 0;
  if (SendToMessageSink({"MessageBoxA", FromUtf8(caption), FromUtf8(text), {}, flags}, &answer))
    return answer;
  std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
  std::fflush(stderr);
  // No one is there to answer a question: a yes/no box takes the cautious answer.
  return (flags & 0xF) == MB_YESNO ? IDNO : IDOK;
}

int LoginDialog(const std::wstring& prompt, const std::wstring& errorCaption,
                const LoginHandler& onOk) {
  int result = 0;
  if (SendLoginDialogToSink(prompt, errorCaption, onOk, &result)) return result;
  // A terminal cannot answer a dialog; saying so lets the caller report the refused access
  // instead of treating the silence as a cancel.
  std::fprintf(stderr, "%s: %s\n", ToUtf8(kLoginDialogTitle).c_str(), ToUtf8(prompt).c_str());
  std::fflush(stderr);
  return -1;
}

void MountFailureDialog(const std::wstring& text, const std::wstring& reason) {
  int answer = 0;
  if (SendToMessageSink({"MountFailureDialog", kMountFailureTitle, text, reason, 0}, &answer))
    return;
  std::fprintf(stderr, "%s: %s\n%s\n", ToUtf8(kMountFailureTitle).c_str(), ToUtf8(text).c_str(),
               ToUtf8(reason).c_str());
  std::fflush(stderr);
}

}  // namespace platform
