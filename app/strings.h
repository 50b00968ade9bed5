#pragma once
// The program's translated texts: 31 string ids in 13 languages, English as the fallback.
// The texts themselves live in resources/strings.inc, a plain table that translators edit.
#include <array>
#include <cstdint>

inline constexpr int kLanguageCount = 13;
inline constexpr int kStringCount = 31;  // ids 0 to 30
inline constexpr int kStringSlots = 32;  // id 31 exists in every row and is always empty

// The program caption: title of every message box. The ANSI form is what MessageBoxA gets.
inline constexpr wchar_t kCaption[] = L"Corvanth Portable";
inline constexpr char kCaptionA[] = "Corvanth Portable";

// One language: its Windows LANGID, the name in the Language menu, and a text per id (null
// where the language has none).
struct LanguageRow {
  std::uint16_t langId = 0;
  const wchar_t* menuName = nullptr;
  std::array<const wchar_t*, kStringSlots> texts{};
};

// The 13 rows in Language-menu order; row 0 is English.
const std::array<LanguageRow, kLanguageCount>& LanguageTable();

// The current language's text for id (0 to 30), or the English one where it has none. An id
// outside the table gives an empty text rather than reading past it.
const wchar_t* LocalText(int id);
