// What the core asks of the operating system itself: its error texts, the
// user's language and the ANSI code page.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/code_page.h"

namespace pellumbra {

constexpr uint32_t kPlatformIdNt = 2;

class SystemInfo {
 public:
  virtual ~SystemInfo() = default;
  // The system's message text for a system error number, as the system gives
  // it (possibly with a trailing line break); empty when it has none.
  virtual std::string ErrorText(uint32_t code) = 0;
  // The platform id of the version query, or nothing when the query fails.
  virtual std::optional<uint32_t> VersionPlatformId() = 0;
  virtual uint16_t UserDefaultLangId() = 0;
  // The UI-language function, when the system has it.
  virtual std::optional<uint16_t> UserDefaultUiLanguage() = 0;
  // The ANSI code page in force.
  virtual const CodePage& AnsiCodePage() = 0;
};

}  // namespace pellumbra
