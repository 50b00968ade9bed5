#include "app/command_line.h"

#include <cstdlib>
#include <cwchar>

#include "dispatch/dispatch.h"
#include "driver_channel/adapter.h"
#include "driver_channel/control.h"
#include "driver_channel/drive_letters.h"
#include "driver_channel/mount.h"
#include "install/driver_setup.h"
#include "platform/files.h"
#include "platform/owned.h"
#include "platform/startup.h"

namespace {

wchar_t Lower(wchar_t c) { return FoldAscii(c); }

const std::wstring kNoDriver = L"the virtual-drive driver does not answer";

// _wtoi: optional blanks and sign, then decimal digits; 0 when there are none.
long long LeadingNumber(const std::wstring& text) {
  return std::wcstoll(text.c_str(), nullptr, 10);
}

}  // namespace

std::intptr_t OwnerWindowOf(const std::wstring& installSwitch) {
  if (installSwitch.size() <= 3 || installSwitch[3] != L':') return kDesktopWindow;
  return static_cast<std::intptr_t>(
      static_cast<std::int32_t>(LeadingNumber(installSwitch.substr(4))));
}

bool ParseDriveSpec(const std::wstring& text, std::uint32_t* drive) {
  if (text.empty()) {
    const FileHandle adapter(OpenAdapter());
    std::uint32_t answer = 0;
    if (!adapter.Valid() || !QueryDefaultDrive(adapter.h, &answer)) return false;
    *drive = answer;
    return true;
  }
  wchar_t first = text[0];
  if (first >= L'a' && first <= L'z') first = first - L'a' + L'A';
  if (first >= L'0' && first <= L'9') {
    const long long value = LeadingNumber(text);
    if (value < 0 || value >= static_cast<long long>(kMaxDrives)) return false;
    *drive = static_cast<std::uint32_t>(value);
    return true;
  }
  if (first >= L'A' && first <= L'Z') {
    std::uint32_t number = 0;
    if (!FileHandle(MapDriveLetter(first, &number)).Valid()) return false;
    *drive = number;
    return true;
  }
  return false;
}

bool ResolveImagePath(std::wstring* path) {
  std::wstring text = *path;
  if (!text.empty() && text.front() == L'"') text.erase(0, 1);
  while (!text.empty() && text.back() == L'"') text.pop_back();
  const std::wstring full = platform::GetFullPathName(text);
  if (full.empty() || !platform::FileExists(full)) return false;
  *path = full;
  return true;
}

bool HandleCommandLine(const std::vector<std::wstring>& args, int* exitCode) {
  return HandleCommandLineWith(args, exitCode, &InstallOrRemoveDriver);
}

bool HandleCommandLineWith(const std::vector<std::wstring>& args, int* exitCode,
                           DriverSetupFunction setup) {
  bool handled = false;
  bool mountRequested = false;
  std::uint32_t drive = 0;
  std::wstring imagePath;
  int restartNeeded = 0;
  // What went wrong, in the order it happened: said on Linux, silent on Windows.
  std::vector<std::wstring> failures;

  for (const std::wstring& arg : args) {
    const bool isSwitch =
        !arg.empty() && (arg[0] == L'-' || (arg[0] == L'/' && platform::SlashStartsSwitch(arg)));
    if (!isSwitch) {
      if (arg.size() < kMaxPath) imagePath = arg;
      continue;
    }
    const wchar_t letter = arg.size() > 1 ? Lower(arg[1]) : 0;
    const bool colon = arg.size() > 2 && arg[2] == L':';
    if (letter == L'x') {
      const wchar_t what = arg.size() > 2 ? Lower(arg[2]) : 0;
      std::wstring why;
      if (what == L'i') {
        why = setup(DriverAction::Install, &restartNeeded, OwnerWindowOf(arg));
        handled = true;
      } else if (what == L'u') {
        why = setup(DriverAction::Remove, &restartNeeded, 0);
        handled = true;
      }
      if (!why.empty()) failures.push_back(why);
    } else if (letter == L'm') {
      handled = mountRequested = true;
      if (colon) ParseDriveSpec(arg.substr(3), &drive);
    } else if (letter == L'u') {
      handled = true;
      const FileHandle adapter(OpenAdapter());
      if (!adapter.Valid()) {
        failures.push_back(kNoDriver + L"; nothing was unmounted");
      } else if (!colon) {
        UnmountAllDrives(adapter.h);
      } else if (!ParseDriveSpec(arg.substr(3), &drive)) {
        failures.push_back(L"\"" + arg.substr(3) + L"\" is not a drive of the driver");
      } else if (!UnmountDrive(adapter.h, drive)) {
        failures.push_back(L"drive " + std::to_wstring(drive) + L" could not be unmounted");
      }
    }
  }

  if (mountRequested) {
    const std::wstring named = imagePath;
    if (named.empty()) {
      failures.push_back(L"no image was named to mount");
    } else if (!ResolveImagePath(&imagePath)) {
      failures.push_back(named + L": no such file; nothing was mounted");
    } else if (const FileHandle adapter(OpenAdapter()); !adapter.Valid()) {
      failures.push_back(kNoDriver + L"; " + imagePath + L" was not mounted");
    } else if (!MountImage(adapter.h, imagePath.c_str(), drive)) {
      failures.push_back(imagePath + L" could not be mounted on drive " + std::to_wstring(drive));
    }
  }
  *exitCode = restartNeeded == 1 ? kRestartExitCode : 0;
  bool reported = false;
  for (const std::wstring& failure : failures) reported |= platform::ReportCommandFailure(failure);
  if (reported && *exitCode == 0) *exitCode = kFailureExitCode;
  return handled;
}
