#include "platform/drive_files.h"

#include <fstream>
#include <sstream>

#include "platform/posix/mount_points.h"
#include "platform/posix/service_wire.h"
#include "platform/text.h"

namespace platform::posix {

namespace {

// Mount points in /proc/self/mountinfo write space, tab, newline and backslash as \ooo.
std::string Unescape(const std::string& field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' &&
        field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
      out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                               (field[i + 3] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

}  // namespace

bool IsMountPoint(const std::string& path) {
  std::ifstream table("/proc/self/mountinfo");
  std::string line;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string id, parent, device, root, mountPoint;
    if (!(fields >> id >> parent >> device >> root >> mountPoint)) continue;
    if (Unescape(mountPoint) == path) return true;
  }
  return false;
}

}  // namespace platform::posix

namespace platform {

std::wstring DriveFilesFolder() {
  bool fallback = false;
  const std::string view = posix::DriveViewPath(posix::ServiceFolder(&fallback));
  if (!posix::IsMountPoint(view)) return {};
  return FromUtf8(view + "/drives/");
}

}  // namespace platform
