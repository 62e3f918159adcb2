// The core holds texts as UTF-8; Windows takes and gives UTF-16. Every text
// crosses here, so umlauts, accents and typographic apostrophes arrive as
// the string table has them whatever the ANSI code page.
#pragma once

#include <string>
#include <string_view>

namespace pellumbra {

std::wstring Widen(std::string_view text);
std::string Narrow(std::wstring_view text);

}  // namespace pellumbra
