#pragma once
#include <cstdint>

namespace platform::posix {

// The Windows error code that stands for an errno value.
std::uint32_t ErrorFromErrno(int error);
// Records errno as the thread's last error.
void SetLastErrorFromErrno();

}  // namespace platform::posix
