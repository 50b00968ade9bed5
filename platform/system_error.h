#pragma once
// The system's own text for an error code (FormatMessageW from the system, default language).
#include <cstdint>
#include <string>

namespace platform {

std::wstring SystemErrorText(std::uint32_t code);

}  // namespace platform
