#include "platform/posix/posix_system.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/posix/error_codes.h"

namespace pellumbra {
namespace {

struct LocaleLanguage {
  const char* prefix;  // language, or language_COUNTRY
  uint16_t id;
};

// Most specific first.
constexpr LocaleLanguage kLocales[] = {
    {"de_CH", 0x0807}, {"de_AT", 0x0C07}, {"de_LU", 0x1007}, {"de_LI", 0x1407}, {"de", 0x0407},
    {"en_GB", 0x0809}, {"en_AU", 0x0C09}, {"en_CA", 0x1009}, {"en_IE", 0x1809}, {"en", 0x0409},
    {"fr_BE", 0x080C}, {"fr_CA", 0x0C0C}, {"fr_CH", 0x100C}, {"fr_LU", 0x140C}, {"fr", 0x040C},
    {"es_MX", 0x080A}, {"es", 0x0C0A},    {"it_CH", 0x0810}, {"it", 0x0410},    {"nl_BE", 0x0813},
    {"nl", 0x0413},    {"pt_BR", 0x0416}, {"pt", 0x0816},    {"sv", 0x041D},    {"da", 0x0406},
    {"nb", 0x0414},    {"fi", 0x040B},    {"pl", 0x0415},    {"cs", 0x0405},    {"ru", 0x0419},
    {"ja", 0x0411},    {"zh_TW", 0x0404}, {"zh", 0x0804},    {"ko", 0x0412},
};

}  // namespace

uint16_t LanguageIdOfLocale(const char* locale) {
  if (locale == nullptr) return 0x0409;
  for (const LocaleLanguage& l : kLocales) {
    size_t n = std::strlen(l.prefix);
    if (std::strncmp(locale, l.prefix, n) == 0 &&
        (locale[n] == '\0' || locale[n] == '_' || locale[n] == '.' || locale[n] == '@'))
      return l.id;
  }
  return 0x0409;
}

uint16_t PosixSystem::UserDefaultLangId() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value && *value) return LanguageIdOfLocale(value);
  }
  return 0x0409;
}

std::string PosixSystem::ErrorText(uint32_t code) {
  int error = ErrnoFromSystemError(code);
  if (error == 0) return {};
  return std::string(std::strerror(error)) + "\r\n";
}

}  // namespace pellumbra
