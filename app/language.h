#pragma once
// The current language of the user interface: an index into LanguageTable(), 0 (English) at
// process start, chosen from the user's default language and switchable at run time.
#include <cstdint>

int CurrentLanguage();

// Makes index (0 to 12) the current language; any other value is ignored.
void SetCurrentLanguage(int index);

// The row whose LANGID equals langId exactly (primary language and sub-language both), or 0
// (English) when no row does: German as used in Austria (0x0C07) or Chinese as used in Taiwan
// (0x0404) get English.
int LanguageIndexFor(std::uint16_t langId);

// Makes the user's default language current, when the table has it; returns the new index.
int ChooseUserLanguage();
