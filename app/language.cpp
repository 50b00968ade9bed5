#include "app/language.h"

#include "platform/locale.h"
#include "resources/strings.h"

int ChooseUserLanguage() {
  SetCurrentLanguage(LanguageIndexFor(platform::GetUserDefaultLangId()));
  return CurrentLanguage();
}
