#include "install/driver_setup.h"

#include "driver_channel/adapter.h"
#include "driver_channel/control.h"
#include "driver_channel/mount.h"
#include "install/device_setup.h"
#include "install/driver_package.h"
#include "install/publisher_trust.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/setup_system.h"
#include "platform/setup_window.h"
#include "resources/resource_ids.h"
#include "resources/strings.h"
#ifndef _WIN32
#include "driver_channel/mount_record.h"
#include "install/desktop_entry.h"
#include "platform/posix/service_client.h"
#include "platform/posix/service_control.h"
#include "platform/text.h"
#endif

namespace {

constexpr char kNotAdministrator[] =
    "You must be logged in as an administrator when installing/uninstalling driver.";
// The install progress note steps its bar on this timer of the owner window.
constexpr std::uintptr_t kProgressTimer = 10;
constexpr std::uint32_t kProgressTick = 100;
// Time for the driver to let go of what it had mounted before its file or device changes.
constexpr std::uint32_t kSettleMilliseconds = 1000;

bool busy = false;

#ifndef _WIN32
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

// A driver is loaded: upgraded in place when it speaks another version, else left alone.
void UpgradeLoadedDriver(platform::Handle adapter, int* restartNeeded, platform::SetupApi& api) {
  const DriverVersion version = ReadDriverVersion(adapter);
  if (!version.requestSucceeded || version.IsCompatible()) {
    platform::CloseHandle(adapter);
    return;
  }
  UnmountAllDrives(adapter);
  platform::CloseHandle(adapter);
  platform::SleepMilliseconds(kSettleMilliseconds);
  ReplaceDriverFile(api, restartNeeded);
}

void RemoveLoadedDriver(platform::Handle adapter, int* restartNeeded, platform::SetupApi& api) {
  UnmountAllDrives(adapter);
  SetDriveCount(adapter, 0, 0);
  platform::CloseHandle(adapter);
  platform::SleepMilliseconds(kSettleMilliseconds);
  SetPublisherTrust(false);
  RemoveDevices(api, kHardwareId, restartNeeded);
}

}  // namespace

int SetUpDriver(DriverAction action, int* restartNeeded, std::intptr_t owner,
                platform::SetupApi& api, bool administrator) {
  if (!administrator) {
    platform::OwnedMessageBoxA(owner, kNotAdministrator, nullptr, platform::MB_ICONERROR);
    return 0;
  }
  const bool install = action == DriverAction::Install;
  if (install) ExtractDriverPackage();
  const platform::Handle adapter = OpenAdapter();
  if (!platform::IsValidHandle(adapter)) {
    SetPublisherTrust(install);
    if (install)
      InstallDevice(api, PackageInfPath(), kHardwareId, restartNeeded, owner);
    else
      RemoveDevices(api, kHardwareId, restartNeeded);
  } else if (install) {
    UpgradeLoadedDriver(adapter, restartNeeded, api);
  } else {
    RemoveLoadedDriver(adapter, restartNeeded, api);
  }
  if (install)
    RemoveDriverPackage();
  else
    platform::RemoveFile(InstalledDriverPath());
  return 1;
}

std::wstring InstallOrRemoveDriver(DriverAction action, int* restartNeeded, std::intptr_t owner) {
#ifdef _WIN32
  if (owner == kDesktopOwner) owner = platform::DesktopWindow();
  SetUpDriver(action, restartNeeded, owner, platform::SystemSetupApi(), platform::IsUserAdmin());
  return {};
#else
  (void)restartNeeded;
  (void)owner;
  return action == DriverAction::Install ? StartDrives() : StopDrives();
#endif
}

int LaunchDriverSetup(std::intptr_t owner, DriverAction action) {
#ifndef _WIN32
  (void)owner;
  (void)action;
  platform::MessageBoxW(kUnavailable, kCaption, platform::MB_ICONINFORMATION);
  return 0;
#else
  const bool install = action == DriverAction::Install;
  if (owner) platform::EnableWindowItem(owner, IDC_INSTALL_DRIVER, false);
  const std::wstring parameters =
      install ? platform::FormatText(L"-XI:%d", {static_cast<std::int32_t>(owner)}) : L"-XU";
  busy = true;
  const platform::Handle process =
      platform::StartProgramCopy(parameters, platform::OsMajorVersion() > 5);
  if (!platform::IsValidHandle(process)) {
    busy = false;
    return 0;
  }
  const bool note = install && owner;
  if (note) {
    platform::SetWindowItemText(owner, IDC_PROGRESS_NOTE, LocalText(StringId::kInstallingDriver));
    platform::ShowWindowItem(owner, IDC_PROGRESS_NOTE, true);
    platform::ShowWindowItem(owner, IDC_PROGRESS_BAR, true);
    platform::StartWindowTimer(owner, kProgressTimer, kProgressTick);
  }
  const int exitCode = static_cast<int>(platform::WaitForProgramCopy(process));
  if (note) {
    platform::ShowWindowItem(owner, IDC_PROGRESS_NOTE, false);
    platform::ShowWindowItem(owner, IDC_PROGRESS_BAR, false);
    platform::StopWindowTimer(owner, kProgressTimer);
  }
  // The window's own refresh also enables and relabels the button.
  if (owner) platform::SendWindowCommand(owner, IDM_REFRESH);
  if (exitCode == kRestartExitCode)
    platform::OwnedMessageBoxW(owner, LocalText(StringId::kRestartNeeded), kCaption,
                               platform::MB_ICONINFORMATION);
  busy = false;
  return exitCode;
#endif
}

bool DriverSetupBusy() { return busy; }
