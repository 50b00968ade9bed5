#pragma once
// The file managers' "Mount in Corvanth" action on Linux: a desktop entry of this user that runs
// this program with -m: on a disc image.
#include <string>

// <XDG_DATA_HOME or ~/.local/share>/applications/corvanth-mount.desktop
std::string DesktopEntryPath();
// The entry's text for the program at programPath.
std::string DesktopEntryText(const std::string& programPath);
// Writes the entry for the running program and refreshes the desktop database where its tool is
// installed. False with the reason when the entry could not be written.
bool InstallDesktopEntry(std::string* why);
// Removes the entry (nothing to do when there is none). False with the reason otherwise.
bool RemoveDesktopEntry(std::string* why);
