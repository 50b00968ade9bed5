#include "vdrive/caller.h"

#include <cstring>

#include "platform/files.h"

bool SameProcessCaller::ReadMemory(std::uint64_t address, void* out, std::size_t size) {
  if (address == 0) return false;
  std::memcpy(out, reinterpret_cast<const void*>(static_cast<std::uintptr_t>(address)), size);
  return true;
}

platform::Handle SameProcessCaller::DuplicateHandle(std::uint64_t handle) {
  return platform::DuplicateHandle(handle);
}
