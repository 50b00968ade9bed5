#pragma once
// Mounting an image on a virtual drive, unmounting one drive or all, and the two status queries
// of the main window. Mount, unmount and unmount-all keep the mount record and run under
// MountLock.
#include <cstdint>

#include "mounting/descriptor.h"
#include "mounting/reader.h"
#include "platform/types.h"

// How a mount turns the image path into a descriptor: DescribeImage's contract (1 success; any
// other value a failure that the describer has dealt with).
using DescribeFunction = ReadResult (*)(MountDescriptor* descriptor, wchar_t* path);

// True when the driver accepted the mount of the image on the drive.
bool MountImage(platform::Handle adapter, const wchar_t* path, std::uint32_t drive);
// MountImage with another describer in place of DescribeImage.
bool MountImageWith(platform::Handle adapter, const wchar_t* path, std::uint32_t drive,
                    DescribeFunction describe);

// The success of the Unmount request; the drive's record goes in any case.
bool UnmountDrive(platform::Handle adapter, std::uint32_t drive);
// With the invalid handle it opens (and closes) the adapter itself. The records of drives 0 to 6
// go even when no adapter is found.
void UnmountAllDrives(platform::Handle adapter);

// True when an adapter is found and the drive's state is exactly 1.
bool IsDriveMounted(std::uint32_t drive);
// 0 without an adapter; 1 with driver version 1.6 (and the drive count, when asked for);
// otherwise the success of the version request.
int QueryDriverStatus(std::uint32_t* driveCount);
