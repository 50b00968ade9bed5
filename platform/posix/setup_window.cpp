// Linux has no windows: owned message boxes are the terminal's, and the controls of a progress
// note do not exist. The program is never started again elevated (the drive service needs no
// rights).
#include "platform/setup_window.h"

#include "platform/dialogs.h"

namespace platform {

int OwnedMessageBoxA(std::intptr_t /*owner*/, const std::string& text, const char* caption,
                     std::uint32_t flags) {
  return MessageBoxA(text, caption ? caption : "Error", flags);
}

int OwnedMessageBoxW(std::intptr_t /*owner*/, const std::wstring& text, const wchar_t* caption,
                     std::uint32_t flags) {
  return MessageBoxW(text, caption ? caption : L"Error", flags);
}

std::intptr_t DesktopWindow() { return 0; }
void EnableWindowItem(std::intptr_t, int, bool) {}
void ShowWindowItem(std::intptr_t, int, bool) {}
void SetWindowItemText(std::intptr_t, int, const std::wstring&) {}
void StartWindowTimer(std::intptr_t, std::uintptr_t, std::uint32_t) {}
void StopWindowTimer(std::intptr_t, std::uintptr_t) {}
void SendWindowCommand(std::intptr_t, int) {}

Handle StartProgramCopy(const std::wstring& /*parameters*/, bool /*elevated*/) {
  return kInvalidHandle;
}

std::uint32_t WaitForProgramCopy(Handle /*process*/) { return 0; }

}  // namespace platform
