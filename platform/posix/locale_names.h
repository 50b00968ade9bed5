#pragma once
// Locale names of the C library turned into Windows LANGIDs.
#include <cstdint>
#include <string_view>

namespace platform::posix {

// LOCALE_CUSTOM_UNSPECIFIED: what Windows reports for a locale that has no LANGID of its own.
inline constexpr std::uint16_t kLangIdCustomUnspecified = 0x1000;

// "de_DE.UTF-8" -> 0x0407, "de_AT" -> 0x0C07, "pt_BR" -> 0x0416, "zh_TW" -> 0x0404. A bare
// language ("de") gives its main country's id. "C", "POSIX" and an empty name give 0x0409
// (US English, the C library's own language); a name this table does not know gives
// kLangIdCustomUnspecified.
std::uint16_t LangIdFromLocaleName(std::string_view name);

}  // namespace platform::posix
