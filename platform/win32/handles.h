#pragma once
// Handles of the Win32 layer travel as 64-bit values.
#include <cstdint>

#include "platform/types.h"
#include "platform/win32/win.h"

namespace platform::win32 {

inline HANDLE ToHandle(Handle h) {
  return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(h));
}
inline Handle FromHandle(HANDLE h) {
  return static_cast<Handle>(reinterpret_cast<std::uintptr_t>(h));
}

}  // namespace platform::win32
