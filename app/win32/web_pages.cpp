#include "app/win32/web_pages.h"

// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <cwchar>

#include "app/startup.h"

void OpenWebPage(const std::wstring& reference) {
  const std::wstring address = reference.rfind(L"http", 0) == 0
                                   ? reference
                                   : L"https://" + std::wstring(kHomeHost) + L"/" + reference;
  ShellExecuteW(nullptr, L"open", address.c_str(), nullptr, nullptr, SW_SHOW);
}

std::wstring UpdateCheckReference() {
  wchar_t reference[128];
  std::swprintf(reference, std::size(reference), L"version.do?p=CorvanthPortable&v=%d.%d.%d&a=%ls",
                1, 7, 3, kProcessorArchitecture != 0 ? L"x64" : L"x86");
  return reference;
}
