// printf-style formatting of the string table's formats with typed
// arguments. Outside text (URLs, paths, page texts, device names) is only
// ever an argument, never the format, and a missing argument formats as
// empty text or 0 instead of reading past the list.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

namespace pellumbra {

class FormatArg {
 public:
  FormatArg(std::string_view text) : value_(text) {}
  FormatArg(const std::string& text) : value_(std::string_view(text)) {}
  FormatArg(const char* text) : value_(std::string_view(text ? text : "")) {}
  FormatArg(int number) : value_(static_cast<int64_t>(number)) {}
  FormatArg(long number) : value_(static_cast<int64_t>(number)) {}
  FormatArg(long long number) : value_(static_cast<int64_t>(number)) {}
  FormatArg(unsigned number) : value_(static_cast<int64_t>(number)) {}
  FormatArg(unsigned long number) : value_(static_cast<int64_t>(number)) {}

  const std::variant<std::string_view, int64_t>& value() const { return value_; }

 private:
  std::variant<std::string_view, int64_t> value_;
};

// Conversions: %s text, %d / %i signed decimal, %u unsigned decimal, %x / %X
// hexadecimal of the 32-bit value, %% a percent sign. Anything else after a
// '%' is copied as it stands.
std::string FormatText(std::string_view format, std::initializer_list<FormatArg> args);

// Letter case of ASCII letters only; other bytes compare and stay as they are.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);
std::string UpperCase(std::string_view text);

// Cuts text to at most maxBytes bytes without splitting a UTF-8 sequence.
std::string TruncateText(std::string text, size_t maxBytes);

}  // namespace pellumbra
