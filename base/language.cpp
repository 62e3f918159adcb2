#include "base/language.h"

#include "base/text_format.h"

namespace pellumbra {

uint16_t GetUiLanguage(SystemInfo& system) {
  if (system.VersionPlatformId() == kPlatformIdNt) return system.UserDefaultLangId();
  if (auto ui = system.UserDefaultUiLanguage()) return *ui;
  return system.UserDefaultLangId();
}

std::string LanguageTag(uint16_t languageId, bool withSublanguage) {
  int primary = languageId & 0x3FF;
  int sublanguage = languageId >> 10;
  return withSublanguage ? FormatText("LANGID %d SUBLANGID %d", {primary, sublanguage})
                         : FormatText("LANGID %d", {primary});
}

std::string FormatLanguageTag(SystemInfo& system, bool withSublanguage) {
  return LanguageTag(GetUiLanguage(system), withSublanguage);
}

}  // namespace pellumbra
