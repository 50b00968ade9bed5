#pragma once
// The process that sends a mount request: the driver reaches its memory and its handles
// through this while the request is in flight, and never after.
#include <cstddef>
#include <cstdint>

#include "platform/types.h"

class CallerProcess {
 public:
  virtual ~CallerProcess() = default;
  // Copies size bytes from the caller's address; false when they cannot be reached.
  virtual bool ReadMemory(std::uint64_t address, void* out, std::size_t size) = 0;
  // A handle of the driver's own for the caller's handle; kInvalidHandle when it fails.
  virtual platform::Handle DuplicateHandle(std::uint64_t handle) = 0;
};

// The caller is this very process (tests, and the in-process adapter).
class SameProcessCaller final : public CallerProcess {
 public:
  bool ReadMemory(std::uint64_t address, void* out, std::size_t size) override;
  platform::Handle DuplicateHandle(std::uint64_t handle) override;
};
