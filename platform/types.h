#pragma once
// Basic types shared by the platform layer and the portable code.
#include <cstdint>

namespace platform {

// A handle of this process as it travels in records: a Windows HANDLE on Windows,
// a file descriptor number (or a device handle of the posix layer) on Linux.
using Handle = std::uint64_t;

// INVALID_HANDLE_VALUE: what a failed open returns. 0 means "no handle" in records.
inline constexpr Handle kInvalidHandle = ~Handle{0};

inline bool IsValidHandle(Handle h) { return h != 0 && h != kInvalidHandle; }

}  // namespace platform
