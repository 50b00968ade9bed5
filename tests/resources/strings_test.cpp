#include "resources/strings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/language.h"
#include "platform/locale.h"
#include "platform/posix/locale_names.h"
#include "platform/text.h"

namespace {

// Puts the current language back to English after each test.
class StringsTest : public ::testing::Test {
 protected:
  void TearDown() override { SetCurrentLanguage(0); }
};

// The printf conversions of a template, in order: "%d.%d" gives "dd".
std::string Conversions(const wchar_t* text) {
  std::string out;
  for (const wchar_t* p = text; *p; ++p) {
    if (*p != L'%') continue;
    ++p;
    if (*p == L'\0') break;
    out += static_cast<char>(*p);
  }
  return out;
}

TEST_F(StringsTest, TableHoldsTheThirteenLanguagesInMenuOrder) {
  struct Row {
    std::uint16_t langId;
    const wchar_t* menuName;
  };
  const Row expected[] = {
      {0x0409, L"English"},
      {0x0804, L"Chinese (简体中文)"},
      {0x0407, L"German (Deutsch)"},
      {0x0C0A, L"Spanish (Español)"},
      {0x040B, L"suomi (Finnish)"},
      {0x040C, L"French (Français)"},
      {0x0410, L"Italian (Italiano)"},
      {0x0411, L"Japanese (日本語)"},
      {0x0412, L"Korean (한국어)"},
      {0x0415, L"Polish (Polski)"},
      {0x0816, L"Portuguese (Português)"},
      {0x0419, L"Russian (Русский)"},
      {0x041B, L"Slovak (Slovenčina)"},
  };
  const auto& table = LanguageTable();
  ASSERT_EQ(std::size(expected), table.size());
  for (std::size_t k = 0; k < table.size(); ++k) {
    EXPECT_EQ(table[k].langId, expected[k].langId) << "row " << k;
    EXPECT_EQ(std::wstring(table[k].menuName), expected[k].menuName) << "row " << k;
    for (int id = 0; id < kStringCount; ++id)
      EXPECT_NE(table[k].texts[id], nullptr) << "row " << k << " id " << id;
    EXPECT_EQ(table[k].texts[31], nullptr) << "id 31 is unused in row " << k;
  }
}

TEST_F(StringsTest, EnglishTextsAreTheProgramsOwn) {
  const wchar_t* expected[kStringCount] = {
      L"File",
      L"Options",
      L"Language",
      L"Help",
      L"Mount...",
      L"Unmount",
      L"Unmount All",
      L"Number of Drives",
      L"Hide Unmounted Drives",
      L"Stay on Top",
      L"Refresh",
      L"Homepage",
      L"Manual",
      L"Check for Update",
      L"Support",
      L"About",
      L"Open",
      L"Drive",
      L"Image Path",
      L"Install Driver",
      L"Uninstall Driver",
      L"Installing driver...\nThis can take up to 1 minute, please wait a moment.",
      L"Corvanth will now install its driver, that is required to create virtual CD/DVD/BD "
      L"drives. You can uninstall the driver at any moment using this program.\n\nDo you want "
      L"to install it now?",
      L"There is a uncompatible kernel drive version %d.%d installed.\n\nDo you want to update "
      L"it to version %d.%d?",
      L"You need to restart your computer to use Corvanth.",
      L"Are you sure to uninstall driver?",
      L"This program is freeware, and will be totally free forever.",
      L"Acknowledgments",
      L"Caused by: %s\r\nReason: %s",
      L"Unrecognized media or invalid format.",
      L"Cannot open file:\n%s\n\n%s",
  };
  for (int id = 0; id < kStringCount; ++id)
    EXPECT_EQ(std::wstring(LocalText(static_cast<StringId>(id))), expected[id]) << "id " << id;
}

// A translation that loses, adds or reorders a %s or %d would format garbage or read an
// argument that is not there.
TEST_F(StringsTest, TranslationsKeepTheConversionsOfTheEnglishTemplates) {
  const auto& table = LanguageTable();
  for (std::size_t k = 1; k < table.size(); ++k)
    for (int id = 0; id < kStringCount; ++id)
      EXPECT_EQ(Conversions(table[k].texts[id]), Conversions(table[0].texts[id]))
          << "row " << k << " id " << id << ": " << platform::ToUtf8(table[k].texts[id]);
}

TEST_F(StringsTest, EveryLanguageIsReallyTranslated) {
  // Ids where a language may keep the English word ("Manual", "Support", "Homepage", "File").
  const auto& table = LanguageTable();
  for (std::size_t k = 1; k < table.size(); ++k) {
    int kept = 0;
    for (int id = 0; id < kStringCount; ++id)
      if (std::wstring(table[k].texts[id]) == table[0].texts[id]) ++kept;
    EXPECT_LE(kept, 4) << platform::ToUtf8(table[k].menuName);
    // The long messages are never left in English.
    for (int id : {21, 22, 23, 24, 25, 26, 29, 30})
      EXPECT_NE(std::wstring(table[k].texts[id]), table[0].texts[id])
          << platform::ToUtf8(table[k].menuName) << " id " << id;
  }
}

TEST_F(StringsTest, LocalTextFollowsTheCurrentLanguage) {
  EXPECT_EQ(std::wstring(LocalText(StringId::kFile)), L"File");
  SetCurrentLanguage(2);
  EXPECT_EQ(std::wstring(LocalText(StringId::kFile)), L"Datei");
  EXPECT_EQ(std::wstring(LocalText(StringId::kCannotOpenFile)),
            L"Die Datei kann nicht geöffnet werden:\n%s\n\n%s");
  SetCurrentLanguage(1);
  EXPECT_EQ(std::wstring(LocalText(StringId::kHelp)), L"帮助");
  SetCurrentLanguage(13);  // no such row: ignored
  EXPECT_EQ(CurrentLanguage(), 1);
  SetCurrentLanguage(-1);
  EXPECT_EQ(CurrentLanguage(), 1);
}

TEST_F(StringsTest, IdsOutsideTheTableGiveAnEmptyText) {
  SetCurrentLanguage(7);
  for (int id : {-1, 31, 32, 1000}) {
    ASSERT_NE(LocalText(static_cast<StringId>(id)), nullptr) << id;
    EXPECT_EQ(std::wstring(LocalText(static_cast<StringId>(id))), L"") << id;
  }
}

TEST_F(StringsTest, LanguageIsChosenByExactLangId) {
  const struct {
    std::uint16_t langId;
    int index;
  } cases[] = {
      {0x0409, 0},
      {0x0804, 1},
      {0x0407, 2},
      {0x0C0A, 3},
      {0x040B, 4},
      {0x040C, 5},
      {0x0410, 6},
      {0x0411, 7},
      {0x0412, 8},
      {0x0415, 9},
      {0x0816, 10},
      {0x0419, 11},
      {0x041B, 12},
      // Same language, another country: no exact row, so English.
      {0x0404, 0},
      {0x0C07, 0},
      {0x0416, 0},
      {0x080A, 0},
      {0x0809, 0},
      {0x0000, 0},
      {0xFFFF, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(LanguageIndexFor(c.langId), c.index) << std::hex << c.langId;
}

TEST_F(StringsTest, LocaleNamesBecomeLangIds) {
  const struct {
    const char* name;
    std::uint16_t langId;
  } cases[] = {
      {"de_DE.UTF-8", 0x0407},
      {"de_AT.UTF-8", 0x0C07},
      {"de", 0x0407},
      {"zh_CN.GB18030", 0x0804},
      {"zh_TW.UTF-8", 0x0404},
      {"pt_BR", 0x0416},
      {"pt_PT.UTF-8", 0x0816},
      {"es_ES.UTF-8", 0x0C0A},
      {"fr_CA", 0x0C0C},
      {"fr-FR", 0x040C},
      {"sk_SK.UTF-8", 0x041B},
      {"ru_RU.KOI8-R", 0x0419},
      {"fi_FI@euro", 0x040B},
      {"en_GB.UTF-8", 0x0809},
      {"C", 0x0409},
      {"C.UTF-8", 0x0409},
      {"POSIX", 0x0409},
      {"", 0x0409},
      {"de_BE.UTF-8", platform::posix::kLangIdCustomUnspecified},
      {"xx_YY", platform::posix::kLangIdCustomUnspecified},
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::posix::LangIdFromLocaleName(c.name), c.langId) << c.name;
}

// Sets the locale variables for one test and puts them back afterwards.
class LocaleEnvironment {
 public:
  LocaleEnvironment() {
    for (const char* name : kNames) {
      const char* value = std::getenv(name);
      saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
      ::unsetenv(name);
    }
  }
  ~LocaleEnvironment() {
    for (std::size_t i = 0; i < std::size(kNames); ++i) {
      if (saved_[i])
        ::setenv(kNames[i], saved_[i]->c_str(), 1);
      else
        ::unsetenv(kNames[i]);
    }
  }
  void Set(const char* name, const char* value) { ::setenv(name, value, 1); }

 private:
  static constexpr const char* kNames[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  std::vector<std::optional<std::string>> saved_;
};

TEST_F(StringsTest, UserLanguageComesFromTheLocaleOfMessages) {
  LocaleEnvironment env;
  EXPECT_EQ(platform::GetUserDefaultLangId(), 0x0409) << "nothing set: the C locale";
  env.Set("LANG", "de_DE.UTF-8");
  EXPECT_EQ(ChooseUserLanguage(), 2);
  EXPECT_EQ(std::wstring(LocalText(StringId::kOptions)), L"Optionen");
  env.Set("LC_MESSAGES", "ja_JP.UTF-8");
  EXPECT_EQ(ChooseUserLanguage(), 7) << "LC_MESSAGES outranks LANG";
  env.Set("LC_ALL", "de_AT.UTF-8");
  EXPECT_EQ(platform::GetUserDefaultLangId(), 0x0C07) << "LC_ALL outranks both";
  EXPECT_EQ(ChooseUserLanguage(), 0) << "Austrian German has no row of its own";
  env.Set("LC_ALL", "");
  EXPECT_EQ(platform::GetUserDefaultLangId(), 0x0411) << "an empty variable does not count";
}

}  // namespace
