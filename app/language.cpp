#include "app/language.h"

#include <atomic>

#include "app/strings.h"
#include "platform/locale.h"

namespace {
std::atomic<int> currentLanguage{0};
}  // namespace

int CurrentLanguage() { return currentLanguage.load(std::memory_order_relaxed); }

void SetCurrentLanguage(int index) {
  if (index >= 0 && index < kLanguageCount) currentLanguage.store(index, std::memory_order_relaxed);
}

int LanguageIndexFor(std::uint16_t langId) {
  const auto& table = LanguageTable();
  for (int k = 0; k < kLanguageCount; ++k)
    if (table[k].langId == langId) return k;
  return 0;
}

int ChooseUserLanguage() {
  SetCurrentLanguage(LanguageIndexFor(platform::GetUserDefaultLangId()));
  return CurrentLanguage();
}
