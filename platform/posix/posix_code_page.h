// The ANSI code page on POSIX, where the system has none: 1252, the one of
// German, English and French Windows, unless PELLUMBRA_CODE_PAGE names
// another that the C library can convert (e.g. 932). Conversion through iconv.
#pragma once

#include <string>

#include "platform/code_page.h"

namespace pellumbra {

constexpr uint32_t kDefaultAnsiCodePage = 1252;

class PosixCodePage : public CodePage {
 public:
  // A code page the C library cannot convert is taken as the default.
  explicit PosixCodePage(uint32_t number);

  uint32_t Number() const override { return number_; }
  bool IsLeadByte(uint8_t byte) const override;
  std::string ToUtf8(std::string_view text) const override;

 private:
  uint32_t number_;
  std::string iconvName_;
};

// The code page the environment names, or the default.
uint32_t CodePageFromEnvironment();

}  // namespace pellumbra
