// MountImage with the format dispatch, apart from the rest of mounting so that a program that
// mounts with a describer of its own does not need the readers.
#include "dispatch/dispatch.h"
#include "driver_channel/mount.h"

bool MountImage(platform::Handle adapter, const wchar_t* path, std::uint32_t drive) {
  return MountImageWith(adapter, path, drive, &DescribeImage);
}
