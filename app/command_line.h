#pragma once
// The command line: mount, unmount and driver requests carried out without a window.
//   -m[:drive] PATH   mount PATH (after all arguments are read) on the drive
//   -u[:drive]        unmount one drive, or all (at once, while the arguments are read)
//   -xi[:window] -xu  install or remove the driver
// Switches start with "-" or "/", their letters are case-insensitive, and only the first three
// or four characters count (-mount is -m, -unmount is -u).
#include <cstdint>
#include <string>
#include <vector>

#include "install/driver_setup.h"

// A request that failed, where the platform reports failures (Linux): the reason is on stderr.
inline constexpr int kFailureExitCode = 1;

// Carries out the requests of the arguments (without the program's name). True when a request
// switch was present: the program then ends with *exitCode (100 when a restart is needed; on
// Linux 1 when a mount, unmount or driver request failed, after its reason was written to
// stderr).
bool HandleCommandLine(const std::vector<std::wstring>& args, int* exitCode);

// HandleCommandLine with another driver setup in place of InstallOrRemoveDriver.
using DriverSetupFunction = std::wstring (*)(DriverAction action, int* restartNeeded,
                                             std::intptr_t owner);
bool HandleCommandLineWith(const std::vector<std::wstring>& args, int* exitCode,
                           DriverSetupFunction setup);

// A drive specification (the text after the colon): empty asks the driver for its default
// drive, a number must be below 7, a letter must be one of the driver's drives. Only on
// success is *drive changed.
bool ParseDriveSpec(const std::wstring& text, std::uint32_t* drive);

// The owner window of an -xi switch: the number after "-xi:" (a 32-bit value widened with its
// sign), or the desktop window (kDesktopWindow) when there is no colon.
inline constexpr std::intptr_t kDesktopWindow = kDesktopOwner;
std::intptr_t OwnerWindowOf(const std::wstring& installSwitch);

// Drops one leading quote and every trailing quote, makes the path full, and checks that it
// exists. False (path untouched) when it does not.
bool ResolveImagePath(std::wstring* path);
