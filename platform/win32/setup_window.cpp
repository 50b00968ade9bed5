// Platform declarations come before <windows.h>: its macros share their names.
#include "platform/setup_window.h"

#include "platform/dialogs.h"
#include "platform/win32/handles.h"
#include "platform/win32/win.h"

// After <windows.h>, which it needs.
// clang-format off
#include <shellapi.h>
// clang-format on

namespace platform {

namespace {

HWND Window(std::intptr_t window) { return reinterpret_cast<HWND>(window); }

void DispatchPending() {
  MSG message;
  while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
}

}  // namespace

int OwnedMessageBoxA(std::intptr_t owner, const std::string& text, const char* caption,
                     std::uint32_t flags) {
  int answer = 0;
  const std::string shownCaption = caption ? caption : "";
  if (SendToMessageSink({"MessageBoxA",
                         std::wstring(shownCaption.begin(), shownCaption.end()),
                         std::wstring(text.begin(), text.end()),
                         {},
                         flags},
                        &answer))
    return answer;
  return ::MessageBoxA(Window(owner), text.c_str(), caption, flags);
}

int OwnedMessageBoxW(std::intptr_t owner, const std::wstring& text, const wchar_t* caption,
                     std::uint32_t flags) {
  int answer = 0;
  if (SendToMessageSink({"MessageBoxW", caption ? caption : L"", text, {}, flags}, &answer))
    return answer;
  return ::MessageBoxW(Window(owner), text.c_str(), caption, flags);
}

std::intptr_t DesktopWindow() { return reinterpret_cast<std::intptr_t>(::GetDesktopWindow()); }

void EnableWindowItem(std::intptr_t window, int id, bool enable) {
  ::EnableWindow(::GetDlgItem(Window(window), id), enable);
}

void ShowWindowItem(std::intptr_t window, int id, bool show) {
  ::ShowWindow(::GetDlgItem(Window(window), id), show ? SW_SHOW : SW_HIDE);
}

void SetWindowItemText(std::intptr_t window, int id, const std::wstring& text) {
  ::SetDlgItemTextW(Window(window), id, text.c_str());
}

void StartWindowTimer(std::intptr_t window, std::uintptr_t timer, std::uint32_t milliseconds) {
  ::SetTimer(Window(window), timer, milliseconds, nullptr);
}

void StopWindowTimer(std::intptr_t window, std::uintptr_t timer) {
  ::KillTimer(Window(window), timer);
}

void SendWindowCommand(std::intptr_t window, int id) {
  ::SendMessageW(Window(window), WM_COMMAND, static_cast<WPARAM>(id), 0);
}

Handle StartProgramCopy(const std::wstring& parameters, bool elevated) {
  wchar_t self[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  SHELLEXECUTEINFOW execute{};
  execute.cbSize = sizeof execute;
  execute.fMask = SEE_MASK_NOCLOSEPROCESS;
  execute.lpVerb = elevated ? L"runas" : L"open";
  execute.lpFile = self;
  execute.lpParameters = parameters.c_str();
  execute.nShow = SW_SHOWNORMAL;
  if (!::ShellExecuteExW(&execute) || !execute.hProcess) return kInvalidHandle;
  return win32::FromHandle(execute.hProcess);
}

std::uint32_t WaitForProgramCopy(Handle process) {
  HANDLE h = win32::ToHandle(process);
  DispatchPending();
  while (::MsgWaitForMultipleObjects(1, &h, FALSE, INFINITE, QS_ALLINPUT) == WAIT_OBJECT_0 + 1)
    DispatchPending();
  DispatchPending();
  DWORD exitCode = 0;
  ::GetExitCodeProcess(h, &exitCode);
  ::CloseHandle(h);
  return exitCode;
}

}  // namespace platform
