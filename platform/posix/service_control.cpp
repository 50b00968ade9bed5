#include "platform/posix/service_control.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "platform/posix/mount_points.h"
#include "platform/posix/service_client.h"
#include "platform/posix/service_wire.h"

namespace platform::posix {

namespace {

constexpr int kStopTimeoutMs = 10000;

// Whether a process holds the service's lock: the service keeps it for as long as it lives,
// and the kernel lets go of it when the process ends, however it ends.
bool ServiceHoldsLock(const std::string& folder) {
  const int fd = ::open(ServiceLockPath(folder).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);  // a lock taken here ends with the descriptor
  return held;
}

// The process the service recorded, when it is the service program (a stale record may name
// an unrelated process that got the number since).
pid_t RecordedServicePid(const std::string& folder) {
  std::ifstream in(ServicePidPath(folder));
  long pid = 0;
  if (!(in >> pid) || pid <= 1) return 0;
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  if (!std::getline(comm, name) || name != "corvanth-vdrive") return 0;
  return static_cast<pid_t>(pid);
}

// Whether the process has ended: gone, or a zombie waiting for its parent. The service lets go
// of its lock before its process is over (a sanitizer build still checks for leaks then).
bool ProcessEnded(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string pidText, name, state;
  if (!(stat >> pidText >> name >> state)) return true;
  return state == "Z" || state == "X";
}

}  // namespace

bool StartDriverService(std::string* why) {
  std::string folderWhy;
  const std::string folder = ServiceFolder(nullptr);
  if (!PrepareServiceFolder(folder, &folderWhy)) {
    *why = folderWhy;
    return false;
  }
  // Connecting starts the service when none answers, and waits a bounded time for it.
  if (ServiceConnection::Open()) return true;
  *why =
      "the drive service (corvanth-vdrive beside this program) did not start or did not "
      "answer within 10 seconds";
  return false;
}

bool StopDriverService(std::string* why) {
  const std::string folder = ServiceFolder(nullptr);
  const std::string view = DriveViewPath(folder);
  if (ServiceHoldsLock(folder)) {
    const pid_t pid = RecordedServicePid(folder);
    if (pid == 0) {
      *why = "the drive service runs but its process is not recorded in " + ServicePidPath(folder);
      return false;
    }
    if (::kill(pid, SIGTERM) != 0 && errno != ESRCH) {
      *why = "cannot ask the drive service to end: " + std::string(std::strerror(errno));
      return false;
    }
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopTimeoutMs);
    while (ServiceHoldsLock(folder) || !ProcessEnded(pid)) {
      if (std::chrono::steady_clock::now() >= deadline) {
        *why =
            "the drive service (process " + std::to_string(pid) + ") did not end within 10 seconds";
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  if (IsMountPoint(view)) {
    *why = "the drive view stays mounted at " + view + " (fusermount3 -u " + view + " releases it)";
    return false;
  }
  return true;
}

}  // namespace platform::posix
