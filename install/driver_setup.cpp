#include "install/driver_setup.h"

#include "platform/dialogs.h"

namespace {

#ifdef _WIN32
// The driver package and its installer are not part of this build yet.
constexpr const wchar_t* kUnavailable =
    L"Installing or removing the virtual-drive driver is not available in this build.";
#else
// On Linux the drives are served by the drive service, which starts on demand: there is no
// driver to install or remove.
constexpr const wchar_t* kUnavailable =
    L"No driver installation is needed here: the virtual-drive service starts on demand.";
#endif

}  // namespace

void InstallOrRemoveDriver(DriverAction /*action*/, int* restartNeeded, std::intptr_t /*owner*/) {
  if (restartNeeded) *restartNeeded = 0;
  platform::MessageBoxW(kUnavailable, L"Corvanth Portable", platform::MB_ICONINFORMATION);
}

int LaunchDriverSetup(std::intptr_t /*owner*/, DriverAction /*action*/) {
  platform::MessageBoxW(kUnavailable, L"Corvanth Portable", platform::MB_ICONINFORMATION);
  return 0;
}
