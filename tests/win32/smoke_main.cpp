// Proves the Win32 layer under Wine: heap blocks, files, a registry value written and read back,
// and the driver's hide setting reading as 0 where no driver is installed.
#include <cstdio>
#include <cstring>
#include <string>

#include "audio/scan_progress.h"
#include "driver_channel/control.h"
#include "platform/app_data.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/process.h"
#include "platform/registry.h"

// After the platform declarations: its macros share their names.
#include <windows.h>

namespace {

int failures = 0;

void Check(bool ok, const char* what) {
  std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
  if (!ok) ++failures;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  auto* block = static_cast<unsigned char*>(platform::HeapAllocZero(4096));
  bool zero = block != nullptr;
  for (int i = 0; zero && i < 4096; ++i) zero = block[i] == 0;
  platform::HeapFree(block);
  Check(zero, "zero-filled heap block");

  Check(platform::CurrentProcessId() != 0 && platform::CurrentThreadId() != 0,
        "process and thread ids");

  const std::wstring key = L"SOFTWARE\\Corvanth\\SmokeTest";
  Check(platform::RegistryWriteString(platform::RegistryRoot::CurrentUser, key, L"0",
                                      L"C:\\images\\disc.iso"),
        "registry write");
  std::wstring value;
  Check(platform::RegistryReadString(platform::RegistryRoot::CurrentUser, key, L"0", &value) &&
            value == L"C:\\images\\disc.iso",
        "registry read back");
  Check(platform::RegistryDeleteValue(platform::RegistryRoot::CurrentUser, key, L"0"),
        "registry delete");
  Check(ReadHideDrivesSetting() == 0, "hide setting without a driver");

  if (argc > 0) {
    const platform::Handle self = platform::OpenFileForRead(argv[0]);
    std::uint64_t size = 0;
    char magic[2] = {};
    std::uint32_t got = 0;
    Check(platform::IsValidHandle(self) && platform::GetFileSize(self, &size) && size > 0 &&
              platform::ReadFile(self, magic, 2, &got) && got == 2 && magic[0] == 'M' &&
              magic[1] == 'Z',
          "open and read a file");
    platform::CloseHandle(self);
  }
  Check(!platform::IsValidHandle(platform::OpenFileForRead(L"C:\\no\\such\\file.iso")) &&
            platform::GetLastError() == 3,
        "missing file reports ERROR_PATH_NOT_FOUND");

  // A cache file replaced whole, with nothing left beside it; a folder that is not there
  // takes nothing.
  {
    wchar_t folder[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, folder);
    const std::wstring path = std::wstring(folder) + L"corvanth-smoke.cache";
    const auto contents = [&] {
      std::string text;
      const platform::Handle h = platform::OpenFileForRead(path);
      char buffer[64];
      std::uint32_t got = 0;
      while (platform::IsValidHandle(h) && platform::ReadFile(h, buffer, sizeof buffer, &got) &&
             got > 0)
        text.append(buffer, got);
      platform::CloseHandle(h);
      return text;
    };
    const bool first = platform::WriteNewFile(path, "the first table", 15);
    const bool second = platform::WriteNewFile(path, "second", 6);
    WIN32_FIND_DATAW found{};
    const HANDLE search = ::FindFirstFileW((path + L".*.new").c_str(), &found);
    const bool leftover = search != INVALID_HANDLE_VALUE;
    if (leftover) ::FindClose(search);
    Check(first && second && contents() == "second" && !leftover,
          "a file written anew replaces the old one whole");
    ::DeleteFileW(path.c_str());
    Check(!platform::WriteNewFile(std::wstring(folder) + L"no-such-folder\\x.cache", "x", 1),
          "a file in a missing folder is not written");
  }

  // This program has none of the dialog resources: a scan then runs without its progress
  // window rather than waiting for one that never opens.
  ScanProgress scan;
  scan.fileName = L"C:\\music\\album.flac";
  StartScanProgress(&scan);
  Check(scan.window == nullptr, "a scan without its progress window");
  CloseScanProgress(&scan);

  std::printf(failures ? "win32 smoke check FAILED\n" : "win32 smoke check passed\n");
  return failures ? 1 : 0;
}
