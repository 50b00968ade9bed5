#include "platform/process.h"

#include "platform/win32/win.h"

namespace platform {

std::uint32_t CurrentProcessId() { return ::GetCurrentProcessId(); }
std::uint32_t CurrentThreadId() { return ::GetCurrentThreadId(); }

}  // namespace platform
