#include "base/text_format.h"

#include <cinttypes>
#include <cstdio>

namespace pellumbra {
namespace {

int64_t AsNumber(const FormatArg* arg) {
  if (arg == nullptr) return 0;
  if (auto* n = std::get_if<int64_t>(&arg->value())) return *n;
  return 0;
}

std::string_view AsText(const FormatArg* arg) {
  if (arg == nullptr) return {};
  if (auto* t = std::get_if<std::string_view>(&arg->value())) return *t;
  return {};
}

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::string FormatText(std::string_view format, std::initializer_list<FormatArg> args) {
  std::string out;
  out.reserve(format.size() + 32);
  const FormatArg* next = args.begin();
  auto take = [&]() -> const FormatArg* { return next != args.end() ? next++ : nullptr; };
  char number[32];
  for (size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (c != '%' || i + 1 == format.size()) {
      out += c;
      continue;
    }
    char conversion = format[++i];
    switch (conversion) {
      case '%':
        out += '%';
        break;
      case 's':
        out += AsText(take());
        break;
      case 'd':
      case 'i':
        std::snprintf(number, sizeof number, "%" PRId32,
                      static_cast<int32_t>(static_cast<uint32_t>(AsNumber(take()))));
        out += number;
        break;
      case 'u':
        std::snprintf(number, sizeof number, "%" PRIu32, static_cast<uint32_t>(AsNumber(take())));
        out += number;
        break;
      case 'x':
      case 'X':
        std::snprintf(number, sizeof number, conversion == 'x' ? "%" PRIx32 : "%" PRIX32,
                      static_cast<uint32_t>(AsNumber(take())));
        out += number;
        break;
      default:
        out += '%';
        out += conversion;
        break;
    }
  }
  return out;
}

std::string TruncateText(std::string text, size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  size_t cut = maxBytes;
  // Step back over continuation bytes so that no sequence is split.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  return text;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  return true;
}

std::string UpperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = UpperAscii(c);
  return out;
}

}  // namespace pellumbra
