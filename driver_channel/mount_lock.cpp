#include "driver_channel/mount_lock.h"

#include <mutex>

namespace {

// A function-local static: made on first use, valid until the very end of the process, so no
// order of start-up and shut-down can leave a caller with a dead lock.
std::recursive_mutex& Lock() {
  static std::recursive_mutex lock;
  return lock;
}

}  // namespace

void InitializeMountLock() { (void)Lock(); }
void DeleteMountLock() {}

void EnterMountLock() { Lock().lock(); }
void LeaveMountLock() { Lock().unlock(); }
bool TryEnterMountLock() { return Lock().try_lock(); }
