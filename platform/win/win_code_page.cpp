#include "platform/win/win_code_page.h"

#include <windows.h>

#include "platform/win/wide_text.h"

namespace pellumbra {

WinCodePage::WinCodePage() : number_(GetACP()) {}

bool WinCodePage::IsLeadByte(uint8_t byte) const {
  return IsDBCSLeadByteEx(number_, byte) != FALSE;
}

std::string WinCodePage::ToUtf8(std::string_view text) const {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int n = MultiByteToWideChar(number_, 0, text.data(), size, nullptr, 0);
  if (n <= 0) return std::string(text);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(number_, 0, text.data(), size, wide.data(), n);
  return Narrow(wide);
}

}  // namespace pellumbra
