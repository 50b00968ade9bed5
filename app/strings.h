#pragma once
// The program's translated texts: 31 string ids in 13 languages, English as the fallback.
#include <cstdint>

// The current language's text for id (0 to 30), or the English one where it has none.
const wchar_t* LocalText(int id);
