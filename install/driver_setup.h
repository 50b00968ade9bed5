#pragma once
// Installing, upgrading and removing the virtual-drive driver.
#include <cstdint>
#include <string>

#include "platform/setup_api.h"

enum class DriverAction { Install, Remove };

// The exit code of a copy of the program whose install or removal needs a restart of the
// computer.
inline constexpr int kRestartExitCode = 100;

// An owner window that stands for the desktop window, which the setup asks the system for when
// it needs a window handle.
inline constexpr std::intptr_t kDesktopOwner = -1;

// Installs (or upgrades) or removes the driver in this copy of the program. restartNeeded becomes
// 1 when the computer must be restarted. owner is the window that owns any message (0: none).
// On Windows this is the elevated copy's work; on Linux installing starts the drive service and
// removing unmounts every drive and stops it. Empty on success, else why it failed (for the
// command line to report; Windows reports nothing).
std::wstring InstallOrRemoveDriver(DriverAction action, int* restartNeeded, std::intptr_t owner);

// The Windows work of InstallOrRemoveDriver with the given device installation: refused with a
// message (0) when the user is no administrator (IsUserAdmin, as the caller found), else 1. With no
// driver loaded the publisher trust is set and the device installed or removed; a loaded driver of
// another version is upgraded in place; removing a loaded driver unmounts everything and sets the
// drive count to 0 first. The package is extracted for an install and removed after it; a removal
// deletes the installed driver file.
int SetUpDriver(DriverAction action, int* restartNeeded, std::intptr_t owner,
                platform::SetupApi& api, bool administrator);

// Starts the elevated copy of the program that installs or removes the driver and waits for it,
// keeping owner's windows alive and showing its progress note while installing; its exit code
// (100 when a restart is needed, then said in a box), or 0 when it could not be started.
int LaunchDriverSetup(std::intptr_t owner, DriverAction action);

// True while LaunchDriverSetup waits: device arrivals are then not worth a refresh.
bool DriverSetupBusy();
