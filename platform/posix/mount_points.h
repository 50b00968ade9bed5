#pragma once
// Whether a path is where a file system is mounted, read from the kernel's own table so that
// a hung or dead FUSE server behind it is never touched.
#include <string>

namespace platform::posix {

// The service's view of its drives: <service folder>/view.
inline std::string DriveViewPath(const std::string& serviceFolder) {
  return serviceFolder + "/view";
}

bool IsMountPoint(const std::string& path);

}  // namespace platform::posix
