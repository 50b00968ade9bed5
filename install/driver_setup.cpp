#include "install/driver_setup.h"

#include "platform/dialogs.h"
#ifndef _WIN32
#include "driver_channel/adapter.h"
#include "driver_channel/mount.h"
#include "driver_channel/mount_record.h"
#include "install/desktop_entry.h"
#include "platform/files.h"
#include "platform/posix/service_client.h"
#include "platform/posix/service_control.h"
#include "platform/text.h"
#endif

namespace {

#ifdef _WIN32
// The driver package and its installer are not part of this build yet.
constexpr const wchar_t* kUnavailable =
    L"Installing or removing the virtual-drive driver is not available in this build.";
#else
// On Linux the driver is the drive service, which -xi starts and -xu stops; the window program
// that offers an update does not exist here.
constexpr const wchar_t* kUnavailable =
    L"No driver installation is needed here: the virtual-drive service starts on demand.";

std::wstring StartDrives() {
  std::string why;
  if (!platform::posix::StartDriverService(&why)) return platform::FromUtf8(why);
  if (!InstallDesktopEntry(&why)) return platform::FromUtf8("the drive service runs, but " + why);
  return {};
}

std::wstring StopDrives() {
  // A service that does not run holds no drives: it is not started only to be stopped.
  if (platform::posix::ServiceAnswers()) {
    const platform::Handle adapter = OpenAdapter();
    if (platform::IsValidHandle(adapter)) {
      UnmountAllDrives(adapter);
      platform::CloseHandle(adapter);
    }
  }
  ClearMountRecords();
  std::string why;
  const bool stopped = platform::posix::StopDriverService(&why);
  std::string entryWhy;
  const bool removed = RemoveDesktopEntry(&entryWhy);
  if (!stopped) return platform::FromUtf8(why);
  if (!removed) return platform::FromUtf8(entryWhy);
  return {};
}
#endif

}  // namespace

std::wstring InstallOrRemoveDriver(DriverAction action, int* restartNeeded,
                                   std::intptr_t /*owner*/) {
  if (restartNeeded) *restartNeeded = 0;
#ifdef _WIN32
  (void)action;
  platform::MessageBoxW(kUnavailable, L"Corvanth Portable", platform::MB_ICONINFORMATION);
  return {};
#else
  return action == DriverAction::Install ? StartDrives() : StopDrives();
#endif
}

int LaunchDriverSetup(std::intptr_t /*owner*/, DriverAction /*action*/) {
  platform::MessageBoxW(kUnavailable, L"Corvanth Portable", platform::MB_ICONINFORMATION);
  return 0;
}
