// corvanth-vdrive: the stand-in virtual-drive driver as a per-user service. Started on demand
// by the program's first adapter open; may also be run by hand in a terminal.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/posix/mount_points.h"
#include "vdrive/fuse_view.h"
#include "vdrive/service.h"

namespace {

// The drives as files beside the socket; without FUSE the service serves all the same.
std::shared_ptr<void> StartDriveView(VirtualAdapter& adapter, const std::string& folder) {
  std::string why;
  std::shared_ptr<DriveView> view =
      DriveView::Start(adapter, platform::posix::DriveViewPath(folder), &why);
  if (!view) std::fprintf(stderr, "corvanth-vdrive: no file view of the drives: %s\n", why.c_str());
  return view;
}

}  // namespace

int main(int argc, char** argv) {
  int readyFd = -1;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--ready-fd=", 11) == 0) {
      char* end = nullptr;
      const long fd = std::strtol(argv[i] + 11, &end, 10);
      if (*end == 0 && fd >= 0 && fd < 1024) readyFd = static_cast<int>(fd);
    } else {
      std::fprintf(stderr, "usage: corvanth-vdrive [--ready-fd=N]\n");
      return 2;
    }
  }
  return RunDriverService(readyFd, StartDriveView);
}
