// The system's ANSI code page on Windows.
#pragma once

#include "platform/code_page.h"

namespace pellumbra {

class WinCodePage : public CodePage {
 public:
  // The system's ANSI code page; another number for tests.
  WinCodePage();
  explicit WinCodePage(uint32_t number) : number_(number) {}

  uint32_t Number() const override { return number_; }
  bool IsLeadByte(uint8_t byte) const override;
  std::string ToUtf8(std::string_view text) const override;

 private:
  uint32_t number_;
};

}  // namespace pellumbra
