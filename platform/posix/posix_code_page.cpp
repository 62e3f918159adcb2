#include "platform/posix/posix_code_page.h"

#include <iconv.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

namespace pellumbra {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

std::string IconvName(uint32_t number) {
  return number == kCodePageUtf8 ? "UTF-8" : "CP" + std::to_string(number);
}

bool Convertible(const std::string& name) {
  iconv_t converter = iconv_open("UTF-8", name.c_str());
  if (converter == reinterpret_cast<iconv_t>(-1)) return false;
  iconv_close(converter);
  return true;
}

}  // namespace

PosixCodePage::PosixCodePage(uint32_t number) : number_(number), iconvName_(IconvName(number)) {
  if (!Convertible(iconvName_)) {
    number_ = kDefaultAnsiCodePage;
    iconvName_ = IconvName(number_);
  }
}

// The lead bytes of the double-byte code pages Windows has as ANSI code pages
// (Japanese, Simplified Chinese, Korean, Traditional Chinese).
bool PosixCodePage::IsLeadByte(uint8_t byte) const {
  switch (number_) {
    case 932:
      return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
    case 936:
    case 949:
    case 950:
      return byte >= 0x81 && byte <= 0xFE;
    default:
      return false;
  }
}

std::string PosixCodePage::ToUtf8(std::string_view text) const {
  iconv_t converter = iconv_open("UTF-8", iconvName_.c_str());
  if (converter == reinterpret_cast<iconv_t>(-1)) return std::string(text);
  std::string out;
  char buffer[1024];
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  while (inLeft > 0) {
    char* outPointer = buffer;
    size_t outLeft = sizeof buffer;
    const size_t done = iconv(converter, &in, &inLeft, &outPointer, &outLeft);
    out.append(buffer, static_cast<size_t>(outPointer - buffer));
    if (done != static_cast<size_t>(-1) || errno == E2BIG) continue;
    // A byte the code page does not define, or a character cut off at the
    // end: one replacement character for its first byte, then on.
    out += kReplacement;
    ++in;
    --inLeft;
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
  }
  iconv_close(converter);
  return out;
}

uint32_t CodePageFromEnvironment() {
  const char* value = std::getenv("PELLUMBRA_CODE_PAGE");
  if (value == nullptr || *value == '\0') return kDefaultAnsiCodePage;
  char* end = nullptr;
  const unsigned long number = std::strtoul(value, &end, 10);
  if (*end != '\0' || number == 0 || number > 65535) return kDefaultAnsiCodePage;
  return static_cast<uint32_t>(number);
}

}  // namespace pellumbra
