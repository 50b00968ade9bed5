#pragma once
// Fuzz input as an open file for the track builders, with the seek-table cache pointed where
// it cannot be written.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "platform/types.h"

inline void PointCachesNowhere() {
  ::setenv("CORVANTH_SYSTEM_CACHE", "/dev/null/none", 1);
  ::setenv("XDG_CACHE_HOME", "/dev/null/none", 1);
}

inline platform::Handle FuzzInputFile(const std::uint8_t* data, std::size_t size,
                                      std::size_t padTo = 0) {
  static const bool once = (PointCachesNowhere(), true);
  (void)once;
  const int fd = ::memfd_create("fuzz-input", MFD_CLOEXEC);
  if (fd < 0) return platform::kInvalidHandle;
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  if (padTo > size && ::ftruncate(fd, static_cast<off_t>(padTo)) != 0) {
    ::close(fd);
    return platform::kInvalidHandle;
  }
  ::lseek(fd, 0, SEEK_SET);
  return static_cast<platform::Handle>(fd);
}
