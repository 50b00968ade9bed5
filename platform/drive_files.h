#pragma once
// Where the files of the mounted drives can be reached from outside the program, for the
// drive list to name: empty where the driver shows none.
#include <string>

namespace platform {

// The folder that holds drives/<n>/ for every drive, or empty.
std::wstring DriveFilesFolder();

}  // namespace platform
