#include "app/startup.h"

#include <cstdio>

#include "app/command_line.h"
#include "app/drive_list.h"
#include "app/language.h"
#include "driver_channel/adapter.h"
#include "driver_channel/control.h"
#include "driver_channel/mount_lock.h"
#include "install/driver_setup.h"
#include "platform/dialogs.h"
#include "platform/drive_files.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/startup.h"
#include "platform/text.h"
#include "resources/strings.h"
#ifdef _WIN32
#include "app/win32/main_window.h"
#else
#include "platform/posix/service_control.h"
#endif

namespace {

bool driverMissingAtStart = false;
std::uint32_t processorArchitecture = 0;

bool IsHelpRequest(const std::wstring& arg) {
  return arg == L"-h" || arg == L"--help" || arg == L"/?";
}

void PrintUsage() {
  std::printf(
      "usage: corvanth [-m[:DRIVE] IMAGE] [-u[:DRIVE]] [-xi[:WINDOW]] [-xu]\n"
      "  -m[:DRIVE] IMAGE  mount IMAGE on DRIVE (0-6, a drive letter, or empty for the\n"
      "                    driver's choice; drive 0 when no drive is given)\n"
      "  -u[:DRIVE]        unmount DRIVE, or every drive\n"
      "  -xi, -xu          install or remove the driver (Linux: start or stop the drive\n"
      "                    service)\n"
      "Without a request the drive list is shown.\n");
}

// Another interactive copy runs: bring its window to the front and leave.
bool ActivateRunningInstance() {
  if (!platform::AnotherInstanceHoldsLock(Caption())) return false;
  if (!platform::BringWindowToFront(std::string(kCaptionA) + " " + kProgramVersion))
    platform::BringWindowToFront(kCaptionA);
  return true;
}

// The interactive copy on Linux: the drive list as text, one row per drive, its label and the
// image path of a mounted drive. The Windows program opens its main window instead.
[[maybe_unused]] int ShowDriveList() {
  const DriverState state = ReadDriverState();
  std::printf("%s %s\n", kCaptionA, kProgramVersion);
  if (!state.installed) {
    std::printf("Driver: not found\n");
    return 0;
  }
  std::printf("Driver: version %u.%u, %u drive%s\n", state.major, state.minor, state.driveCount,
              state.driveCount == 1 ? "" : "s");
  const std::vector<DriveRow> rows = ReadDriveList(state);
  if (rows.empty()) return 0;
  std::printf("%-8s%s\n", platform::ToUtf8(LocalText(StringId::kDriveColumn)).c_str(),
              platform::ToUtf8(LocalText(StringId::kImagePathColumn)).c_str());
  for (const auto& row : rows)
    std::printf("%-8s%s\n", platform::ToUtf8(row.label).c_str(),
                platform::ToUtf8(row.imagePath).c_str());
  // Where the driver also shows the drives as files (the Linux service), say where.
  if (const std::wstring files = platform::DriveFilesFolder(); !files.empty())
    std::printf("Files: %s\n", platform::ToUtf8(files).c_str());
  return 0;
}

}  // namespace

const std::wstring& Caption() {
  static const std::wstring caption = [] {
    std::wstring wide;
    for (const char* p = kCaptionA; *p; ++p) wide += static_cast<wchar_t>(*p);
    return wide;
  }();
  return caption;
}

bool DriverMissingAtStart() { return driverMissingAtStart; }

int RunProgram(const std::vector<std::wstring>& args) {
#ifdef _WIN32
  PrepareWindowProgram();
#endif
  Caption();
  processorArchitecture = kProcessorArchitecture;
  InitializeMountLock();
  // The Windows main window picks the language when it builds its menu; the text shown here
  // follows the user's language from the start.
  ChooseUserLanguage();

  // Help and version stand alone; among other arguments they are ignored like any other
  // unknown switch, so "-m disc.iso -h" mounts.
  if (args.size() == 1 && IsHelpRequest(args[0])) {
    PrintUsage();
    return 0;
  }
  if (args.size() == 1 && args[0] == L"--version") {
    std::printf("%s %s\n", kCaptionA, kProgramVersion);
    return 0;
  }

  int exitCode = 0;
  if (HandleCommandLine(args, &exitCode)) return exitCode;
  if (ActivateRunningInstance()) return 0;

#ifndef _WIN32
  // The drive list only looks: it starts no service (and no drive view) of its own.
  if (platform::posix::DriverServiceWouldStart()) {
    std::printf("%s %s\nDriver: not running\n", kCaptionA, kProgramVersion);
    DeleteMountLock();
    return 0;
  }
#endif
  const platform::Handle adapter = OpenAdapter();
  if (!platform::IsValidHandle(adapter)) {
    driverMissingAtStart = true;
  } else {
    const DriverVersion version = ReadDriverVersion(adapter);
    platform::CloseHandle(adapter);
    if (!version.IsCompatible()) {
      const std::wstring question = platform::FormatText(
          LocalText(StringId::kIncompatibleDriverQuestion),
          {version.major, version.minor, kRequiredDriverMajor, kRequiredDriverMinor});
      if (platform::MessageBoxW(question, Caption(), platform::MB_ICONERROR | platform::MB_YESNO) !=
          platform::IDYES)
        return 0;
      if (const int result = LaunchDriverSetup(0, DriverAction::Install); result != 0)
        return result;
    }
  }

#ifdef _WIN32
  const int result = RunMainWindow();
#else
  const int result = ShowDriveList();
#endif
  DeleteMountLock();
  return result;
}
