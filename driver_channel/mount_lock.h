#pragma once
// MountLock: the one process-wide lock, held around every mount, unmount and unmount-all.
// Re-entrant for the thread that holds it.

// Start-up makes the lock and the end of the process deletes it; entering a lock that was never
// made (or is already deleted) still works, so a mount from a tool or a test needs no start-up.
void InitializeMountLock();
void DeleteMountLock();

void EnterMountLock();
void LeaveMountLock();
// Enters only when no other thread holds the lock.
bool TryEnterMountLock();

class MountLockGuard {
 public:
  MountLockGuard() { EnterMountLock(); }
  ~MountLockGuard() { LeaveMountLock(); }
  MountLockGuard(const MountLockGuard&) = delete;
  MountLockGuard& operator=(const MountLockGuard&) = delete;
};
