#pragma once
// The program's translated texts: 31 string ids in 13 languages, English as the fallback.
// The texts themselves live in resources/strings.inc, a plain table that translators edit; the
// current language is chosen by the application (app/language.h) and read here.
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

// The texts by name; the value is the id in the table file.
enum class StringId : int {
  kFile = 0,
  kOptions = 1,
  kLanguage = 2,
  kHelp = 3,
  kMount = 4,
  kUnmount = 5,
  kUnmountAll = 6,
  kNumberOfDrives = 7,
  kHideUnmountedDrives = 8,
  kStayOnTop = 9,
  kRefresh = 10,
  kHomepage = 11,
  kManual = 12,
  kCheckForUpdate = 13,
  kSupport = 14,
  kAbout = 15,
  kOpen = 16,
  kDriveColumn = 17,
  kImagePathColumn = 18,
  kInstallDriver = 19,
  kUninstallDriver = 20,
  kInstallingDriver = 21,            // "Installing driver...\nThis can take up to 1 minute, ..."
  kInstallDriverQuestion = 22,       // "Corvanth will now install its driver, ..."
  kIncompatibleDriverQuestion = 23,  // "There is a uncompatible kernel drive version %d.%d ..."
  kRestartNeeded = 24,
  kUninstallDriverQuestion = 25,
  kFreeware = 26,
  kAcknowledgments = 27,
  kCausedBy = 28,           // "Caused by: %s\r\nReason: %s"
  kUnrecognizedMedia = 29,  // "Unrecognized media or invalid format."
  kCannotOpenFile = 30,     // "Cannot open file:\n%s\n\n%s"
};

// The 13 rows in Language-menu order; row 0 is English.
const std::array<LanguageRow, kLanguageCount>& LanguageTable();

// The current language's text for id, or the English one where it has none. A value outside
// the table gives an empty text rather than reading past it.
const wchar_t* LocalText(StringId id);

// The current language: an index into LanguageTable(), 0 (English) at process start.
int CurrentLanguage();
// Makes index (0 to 12) the current language; any other value is ignored.
void SetCurrentLanguage(int index);
// The row whose LANGID equals langId exactly (primary language and sub-language both), or 0
// (English) when no row does: German as used in Austria (0x0C07) or Chinese as used in Taiwan
// (0x0404) get English.
int LanguageIndexFor(std::uint16_t langId);
