#pragma once
// The form of an image path that the mount record keeps.
#include <string>

namespace platform {

// On Windows the long form (GetLongPathNameW into MAX_PATH characters); on Linux, which has no
// short names, the real path: absolute, with links, "." and ".." resolved, so that the drive
// list shows the file itself whatever name it was mounted by. The path as given when that
// fails or does not fit.
std::wstring RecordedImagePath(const std::wstring& path);

}  // namespace platform
