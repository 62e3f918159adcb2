// The system's error texts and the user's language on POSIX. The language
// comes from the locale environment (LC_ALL, LC_MESSAGES, LANG) as a Windows
// language id, e.g. de_CH -> 2055.
#pragma once

#include "platform/system.h"

namespace pellumbra {

class PosixSystem : public SystemInfo {
 public:
  std::string ErrorText(uint32_t code) override;
  std::optional<uint32_t> VersionPlatformId() override { return kPlatformIdNt; }
  uint16_t UserDefaultLangId() override;
  std::optional<uint16_t> UserDefaultUiLanguage() override { return UserDefaultLangId(); }
};

// The Windows language id of a locale name such as "fr_CA.UTF-8"; English
// (United States) for "C", "POSIX" and names it does not know.
uint16_t LanguageIdOfLocale(const char* locale);

}  // namespace pellumbra
