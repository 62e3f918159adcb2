// The system's ANSI code page: the one in which texts from outside the
// program (the model information file) are written. The core holds texts as
// UTF-8 and converts such a text where it comes in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pellumbra {

constexpr uint32_t kCodePageUtf8 = 65001;

class CodePage {
 public:
  virtual ~CodePage() = default;
  // The code page's number, e.g. 1252 or 932.
  virtual uint32_t Number() const = 0;
  // True when the byte opens a character of two bytes; the byte after it is
  // then that character's second byte, whatever its value.
  virtual bool IsLeadByte(uint8_t byte) const = 0;
  // The text in UTF-8; what the code page does not define becomes U+FFFD.
  virtual std::string ToUtf8(std::string_view text) const = 0;
};

}  // namespace pellumbra
