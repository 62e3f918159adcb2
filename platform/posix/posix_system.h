// The system's error texts, the user's language and the ANSI code page on
// POSIX. The language comes from the locale environment (LC_ALL, LC_MESSAGES,
// LANG) as a Windows language id, e.g. de_CH -> 2055; the code page from
// PELLUMBRA_CODE_PAGE (posix_code_page.h).
#pragma once

#include "platform/posix/posix_code_page.h"
#include "platform/system.h"

namespace pellumbra {

class PosixSystem : public SystemInfo {
 public:
  std::string ErrorText(uint32_t code) override;
  std::optional<uint32_t> VersionPlatformId() override { return kPlatformIdNt; }
  uint16_t UserDefaultLangId() override;
  std::optional<uint16_t> UserDefaultUiLanguage() override { return UserDefaultLangId(); }
  const CodePage& AnsiCodePage() override { return codePage_; }

 private:
  PosixCodePage codePage_{CodePageFromEnvironment()};
};

// The Windows language id of a locale name such as "fr_CA.UTF-8"; English
// (United States) for "C", "POSIX" and names it does not know.
uint16_t LanguageIdOfLocale(const char* locale);

}  // namespace pellumbra
