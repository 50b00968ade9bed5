#pragma once
// The user's default language as a Windows LANGID (primary language in the low 10 bits,
// sub-language above).
#include <cstdint>

namespace platform {

// GetUserDefaultLangID. On Linux, from the locale the environment names for messages
// (LC_ALL, then LC_MESSAGES, then LANG, as the C library reads them): de_DE.UTF-8 gives 0x0407.
std::uint16_t GetUserDefaultLangId();

}  // namespace platform
