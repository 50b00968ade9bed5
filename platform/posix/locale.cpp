#include "platform/locale.h"

#include <cstdlib>
#include <string>

#include "platform/posix/locale_names.h"

namespace platform {

namespace posix {

namespace {

struct LocaleId {
  std::string_view language;
  std::string_view territory;  // the first row of a language stands for the bare language
  std::uint16_t langId;
};

// Windows LANGIDs of the locales people run with; the languages of the program's own table
// come with every variant Windows distinguishes, so that only an exact one picks a translation.
constexpr LocaleId kLocaleIds[] = {
    {"en", "US", 0x0409}, {"en", "GB", 0x0809}, {"en", "AU", 0x0C09}, {"en", "CA", 0x1009},
    {"en", "NZ", 0x1409}, {"en", "IE", 0x1809}, {"en", "ZA", 0x1C09}, {"en", "IN", 0x4009},
    {"zh", "CN", 0x0804}, {"zh", "TW", 0x0404}, {"zh", "HK", 0x0C04}, {"zh", "SG", 0x1004},
    {"zh", "MO", 0x1404}, {"de", "DE", 0x0407}, {"de", "CH", 0x0807}, {"de", "AT", 0x0C07},
    {"de", "LU", 0x1007}, {"de", "LI", 0x1407}, {"es", "ES", 0x0C0A}, {"es", "MX", 0x080A},
    {"es", "AR", 0x2C0A}, {"es", "CO", 0x240A}, {"es", "CL", 0x340A}, {"es", "US", 0x540A},
    {"fi", "FI", 0x040B}, {"fr", "FR", 0x040C}, {"fr", "BE", 0x080C}, {"fr", "CA", 0x0C0C},
    {"fr", "CH", 0x100C}, {"fr", "LU", 0x140C}, {"it", "IT", 0x0410}, {"it", "CH", 0x0810},
    {"ja", "JP", 0x0411}, {"ko", "KR", 0x0412}, {"pl", "PL", 0x0415}, {"pt", "PT", 0x0816},
    {"pt", "BR", 0x0416}, {"ru", "RU", 0x0419}, {"ru", "UA", 0x0819}, {"sk", "SK", 0x041B},
    {"nl", "NL", 0x0413}, {"nl", "BE", 0x0813}, {"sv", "SE", 0x041D}, {"sv", "FI", 0x081D},
    {"nb", "NO", 0x0414}, {"nn", "NO", 0x0814}, {"da", "DK", 0x0406}, {"cs", "CZ", 0x0405},
    {"hu", "HU", 0x040E}, {"tr", "TR", 0x041F}, {"el", "GR", 0x0408}, {"uk", "UA", 0x0422},
    {"he", "IL", 0x040D}, {"ar", "SA", 0x0401}, {"ro", "RO", 0x0418}, {"bg", "BG", 0x0402},
    {"hr", "HR", 0x041A}, {"sl", "SI", 0x0424}, {"lt", "LT", 0x0427}, {"lv", "LV", 0x0426},
    {"et", "EE", 0x0425}, {"ca", "ES", 0x0403}, {"vi", "VN", 0x042A}, {"th", "TH", 0x041E},
};

}  // namespace

std::uint16_t LangIdFromLocaleName(std::string_view name) {
  // language[_territory][.codeset][@modifier]
  const std::size_t end = name.find_first_of(".@");
  if (end != std::string_view::npos) name = name.substr(0, end);
  if (name.empty() || name == "C" || name == "POSIX") return 0x0409;
  const std::size_t split = name.find_first_of("_-");
  const std::string_view language = name.substr(0, split);
  const std::string_view territory =
      split == std::string_view::npos ? std::string_view() : name.substr(split + 1);
  for (const LocaleId& id : kLocaleIds) {
    if (id.language != language) continue;
    if (territory.empty() || id.territory == territory) return id.langId;
  }
  return kLangIdCustomUnspecified;
}

}  // namespace posix

std::uint16_t GetUserDefaultLangId() {
  // The C library's order for the messages category: the first one set and not empty wins.
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value && *value) return posix::LangIdFromLocaleName(value);
  }
  return posix::LangIdFromLocaleName("C");
}

}  // namespace platform
