#pragma once
// What start-up needs of the system: the program's arguments, full paths, and the lock that
// keeps to one interactive copy.
#include <string>
#include <vector>

namespace platform {

// The arguments after the program's name. On Windows they are split from GetCommandLineW by
// CommandLineToArgvW (the system's quoting rules); on Linux they arrive split and are UTF-8.
std::vector<std::wstring> ProgramArguments(int argc, char** argv);

// Whether an argument that starts with "/" is a switch. Always on Windows. On Linux an absolute
// path starts with "/" too, so there it is a switch only when no other "/" follows and it names
// no existing file ("/U", "/m:2" are switches; "/tmp/disc.iso" is a path).
bool SlashStartsSwitch(const std::wstring& arg);

// GetFullPathNameW into a MAX_PATH buffer: the absolute form of path with "." and ".." worked
// out by name alone. Empty when it does not fit or fails.
std::wstring GetFullPathName(const std::wstring& path);

// Takes the named single-instance lock for the life of the process (CreateMutexW, initially
// owned). True when another copy already holds it.
bool AnotherInstanceHoldsLock(const std::wstring& name);

// FindWindowA by title (any class); when found: SetForegroundWindow, ShowWindow SW_SHOW, then
// SW_RESTORE. False when no such window exists (always on Linux, which has no main window).
bool BringWindowToFront(const std::string& title);

// A command-line request that failed. On Linux, where the program is a terminal command, the
// reason goes to standard error and the caller ends with exit code 1; true then. The Windows
// program reports nothing for its command line and keeps its exit code: false there.
bool ReportCommandFailure(const std::wstring& reason);

}  // namespace platform
