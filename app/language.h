#pragma once
// The language of the user interface at start-up: the user's default language where the string
// table has it, English otherwise. The current language itself lives with the string table.

// Makes the user's default language current, when the table has it; returns the new index.
int ChooseUserLanguage();
