#include "driver_channel/mount.h"

#include <cstring>
#include <string>
#include <vector>

#include "driver_channel/adapter.h"
#include "driver_channel/control.h"
#include "driver_channel/mount_lock.h"
#include "driver_channel/mount_record.h"
#include "platform/files.h"
#include "platform/image_path.h"
#include "platform/memory.h"
#include "platform/owned.h"

bool MountImageWith(platform::Handle adapter, const wchar_t* path, std::uint32_t drive,
                    DescribeFunction describe) {
  HeapBlock block(kMountRequestSize);
  if (!block.p || !path) return false;
  MountLockGuard locked;
  // The describer may rewrite the path it is given (the extension is folded in place), so it
  // works on a copy; the record gets the path as the caller named it.
  std::vector<wchar_t> working(path, path + std::wcslen(path) + 1);
  MountDescriptor descriptor;
  if (describe(&descriptor, working.data()) != ReadResult::kDone) return false;
  EncodeDescriptor(descriptor, block.p + kMountDescriptorOffset);
  // The tables and files the descriptor points at go along where the driver needs them.
  const bool accepted = Mount(adapter, block.p, drive, DescriptorReferences(descriptor));
  if (accepted) {
    RecordMount(drive, platform::RecordedImagePath(path));
  }
  ReleaseDescriptor(&descriptor);
  return accepted;
}

bool UnmountDrive(platform::Handle adapter, std::uint32_t drive) {
  MountLockGuard locked;
  const bool ok = Unmount(adapter, drive);
  RemoveMountRecord(drive);
  return ok;
}

void UnmountAllDrives(platform::Handle adapter) {
  const bool opened = !platform::IsValidHandle(adapter);
  if (opened) adapter = OpenAdapter();
  if (platform::IsValidHandle(adapter)) {
    {
      MountLockGuard locked;
      UnmountAll(adapter);
    }
    if (opened) platform::CloseHandle(adapter);
  }
  ClearMountRecords();
}

bool IsDriveMounted(std::uint32_t drive) {
  const platform::Handle adapter = OpenAdapter();
  if (!platform::IsValidHandle(adapter)) return false;
  const bool mounted = QueryDriveState(adapter, drive) == 1;
  platform::CloseHandle(adapter);
  return mounted;
}

int QueryDriverStatus(std::uint32_t* driveCount) {
  const platform::Handle adapter = OpenAdapter();
  if (!platform::IsValidHandle(adapter)) return 0;
  const DriverVersion version = ReadDriverVersion(adapter);
  int status = version.requestSucceeded ? 1 : 0;
  if (version.IsCompatible()) {
    status = 1;
    if (driveCount) *driveCount = QueryDriveCount(adapter);
  }
  platform::CloseHandle(adapter);
  return status;
}
