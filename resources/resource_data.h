// The program's texts as the portable build holds them, generated from
// strings.tsv and licence.txt. The Windows build gets the same texts as
// resources of the executable.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace pellumbra {

// Language slots of the string table, in the column order of strings.tsv.
enum class LanguageSlot { English = 0, German = 1, French = 2 };
constexpr int kLanguageSlotCount = 3;

struct StringRow {
  uint16_t id;
  const char* texts[kLanguageSlotCount];  // UTF-8; an empty text means "no text"
};

// Every row, sorted by id.
std::span<const StringRow> StringRows();

// The agreement text: 8-bit, CR LF line ends, no terminating zero counted.
std::string_view LicenceText();

}  // namespace pellumbra
