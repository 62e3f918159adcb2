// The system's error texts, version, languages and ANSI code page on Windows.
#pragma once

#include "platform/system.h"
#include "platform/win/win_code_page.h"

namespace pellumbra {

class WinSystem : public SystemInfo {
 public:
  std::string ErrorText(uint32_t code) override;
  std::optional<uint32_t> VersionPlatformId() override;
  uint16_t UserDefaultLangId() override;
  std::optional<uint16_t> UserDefaultUiLanguage() override;
  const CodePage& AnsiCodePage() override { return codePage_; }

 private:
  WinCodePage codePage_;
};

// A message text of a module's (or, with none, the system's) message table in
// the given language, as FormatMessage gives it; empty when it has none.
std::string ModuleMessageText(void* module, uint32_t code, uint16_t languageId);

}  // namespace pellumbra
