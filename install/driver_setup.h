#pragma once
// Installing, upgrading and removing the virtual-drive driver.
#include <cstdint>
#include <string>

enum class DriverAction { Install, Remove };

// Installs (or upgrades) or removes the driver in this copy of the program. restartNeeded becomes
// 1 when the computer must be restarted. owner is the window that owns any message (0: none).
// On Linux installing starts the drive service and removing unmounts every drive and stops it.
// Empty on success, else why it failed (for the command line to report).
std::wstring InstallOrRemoveDriver(DriverAction action, int* restartNeeded, std::intptr_t owner);

// Starts the elevated copy of the program that installs or removes the driver and waits for it;
// its exit code (100 when a restart is needed), or 0 when nothing was done.
int LaunchDriverSetup(std::intptr_t owner, DriverAction action);
