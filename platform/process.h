#pragma once
#include <cstdint>

namespace platform {

std::uint32_t CurrentProcessId();
std::uint32_t CurrentThreadId();

}  // namespace platform
