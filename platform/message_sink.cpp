#include <mutex>
#include <utility>

#include "platform/dialogs.h"
#include "platform/system_error.h"

namespace platform {

namespace {
std::mutex sinkLock;
MessageSink& Sink() {
  static MessageSink sink;
  return sink;
}
}  // namespace

MessageSink SetMessageSink(MessageSink sink) {
  std::lock_guard<std::mutex> hold(sinkLock);
  return std::exchange(Sink(), std::move(sink));
}

bool SendToMessageSink(const ShownMessage& message, int* answer) {
  MessageSink sink;
  {
    std::lock_guard<std::mutex> hold(sinkLock);
    sink = Sink();
  }
  if (!sink) return false;
  *answer = sink(message);
  return true;
}

}  // namespace platform

namespace platform {

bool SendLoginDialogToSink(const std::wstring& prompt, const std::wstring& errorCaption,
                           const LoginHandler& onOk, int* result) {
  // OK behaves as the dialog's button: a failed connection shows its system text and leaves
  // the dialog open; a successful one ends it.
  bool ended = false;
  const LoginHandler pressOk = [&](const wchar_t* user, const wchar_t* password, bool remember) {
    if (ended) return std::uint32_t{0};
    const std::uint32_t error = onOk(user, password, remember);
    if (error != 0)
      MessageBoxW(SystemErrorText(error), errorCaption, MB_TOPMOST | MB_ICONERROR);
    else
      ended = true;
    return error;
  };
  ShownMessage message{"LoginDialog", kLoginDialogTitle, prompt, {}, 0, &pressOk};
  int answer = 0;
  if (!SendToMessageSink(message, &answer)) return false;
  *result = ended ? 1 : answer;
  return true;
}

}  // namespace platform
