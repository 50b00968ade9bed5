#include "platform/startup.h"

#include "platform/win32/win.h"
// After <windows.h>, which it needs.
#include <shellapi.h>

namespace platform {

std::vector<std::wstring> ProgramArguments(int /*argc*/, char** /*argv*/) {
  std::vector<std::wstring> args;
  int count = 0;
  wchar_t** list = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (!list) return args;
  for (int i = 1; i < count; ++i) args.emplace_back(list[i]);
  ::LocalFree(list);
  return args;
}

bool SlashStartsSwitch(const std::wstring& /*arg*/) { return true; }

std::wstring GetFullPathName(const std::wstring& path) {
  wchar_t full[MAX_PATH];
  const DWORD n = ::GetFullPathNameW(path.c_str(), MAX_PATH, full, nullptr);
  if (n == 0 || n >= MAX_PATH) return {};
  return std::wstring(full, n);
}

bool AnotherInstanceHoldsLock(const std::wstring& name) {
  // The handle stays open for the life of the process.
  ::CreateMutexW(nullptr, TRUE, name.c_str());
  return ::GetLastError() == ERROR_ALREADY_EXISTS;
}

bool BringWindowToFront(const std::string& title) {
  HWND window = ::FindWindowA(nullptr, title.c_str());
  if (!window) return false;
  ::SetForegroundWindow(window);
  ::ShowWindow(window, SW_SHOW);
  ::ShowWindow(window, SW_RESTORE);
  return true;
}

bool ReportCommandFailure(const std::wstring& /*reason*/) { return false; }

}  // namespace platform
