#include "ui/text_format.h"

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

}  // namespace pellumbra
