#include "tools/cabtool/member_names.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace cabtool {
namespace {

// The length of the valid UTF-8 sequence at text[at] (at least two bytes),
// 0 when there is none.
size_t Utf8SequenceAt(const std::string& text, size_t at) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(at);
  size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  if (length == 0 || lead > 0xF4 || at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i)
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
  unsigned char second = byte(at + 1);
  if (lead == 0xE0 && second < 0xA0) return 0;   // overlong
  if (lead == 0xED && second >= 0xA0) return 0;  // surrogate
  if (lead == 0xF0 && second < 0x90) return 0;   // overlong
  if (lead == 0xF4 && second >= 0x90) return 0;  // beyond U+10FFFF
  return length;
}

// A name as characters for comparing: each valid UTF-8 sequence is one
// character (any other byte one of its own), letters of ASCII and of Latin-1
// in their small form, a backslash as a slash.
std::vector<uint32_t> FoldedCharacters(const std::string& text) {
  std::vector<uint32_t> characters;
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    size_t length = c >= 0x80 ? Utf8SequenceAt(text, i) : 0;
    uint32_t character;
    if (length == 0) {
      character = c == '\\' ? '/' : static_cast<uint32_t>(std::tolower(c));
      if (c >= 0x80) character |= 0x80000000u;  // a stray byte, unlike any character
      i += 1;
    } else {
      character = c & (0xFF >> (length + 1));
      for (size_t k = 1; k < length; ++k)
        character = (character << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
      if (character >= 0xC0 && character <= 0xDE && character != 0xD7) character += 0x20;
      i += length;
    }
    characters.push_back(character);
  }
  return characters;
}

}  // namespace

bool SameNameNoCase(const std::string& a, const std::string& b) {
  return FoldedCharacters(a) == FoldedCharacters(b);
}

bool IsPattern(const std::string& text) { return text.find_first_of("*?") != std::string::npos; }

bool MatchesPattern(const std::string& patternText, const std::string& nameText) {
  const std::vector<uint32_t> pattern = FoldedCharacters(patternText);
  const std::vector<uint32_t> name = FoldedCharacters(nameText);
  // Greedy matching that returns to the last star: linear in practice and
  // never exponential.
  size_t p = 0, n = 0, starAt = SIZE_MAX, resumeName = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starAt = p++;
      resumeName = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (starAt != SIZE_MAX) {
      p = starAt + 1;
      n = ++resumeName;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::string DisplayName(const std::string& stored) {
  std::string shown;
  for (size_t i = 0; i < stored.size();) {
    unsigned char c = static_cast<unsigned char>(stored[i]);
    if (c == '\\') {
      shown += '/';
      ++i;
    } else if (c >= 0x20 && c < 0x7F) {
      shown += static_cast<char>(c);
      ++i;
    } else if (size_t length = c >= 0x80 ? Utf8SequenceAt(stored, i) : 0) {
      shown.append(stored, i, length);
      i += length;
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      shown += hex;
      ++i;
    }
  }
  return shown;
}

bool SanitizeMemberName(const std::string& stored, std::string& safe) {
  bool removed = false;
  std::vector<std::string> parts;
  std::string part;
  auto flush = [&] {
    if (part.empty()) {
    } else if (part == "." || part == "..") {
      removed = true;
    } else {
      parts.push_back(part);
    }
    part.clear();
  };
  size_t start = 0;
  if (stored.size() >= 2 && std::isalpha(static_cast<unsigned char>(stored[0])) &&
      stored[1] == ':') {
    start = 2;
    removed = true;
  }
  if (start < stored.size() && (stored[start] == '/' || stored[start] == '\\')) removed = true;
  for (size_t i = start; i < stored.size(); ++i) {
    char c = stored[i];
    if (c == '/' || c == '\\') {
      flush();
    } else {
      part += c;
    }
  }
  flush();
  safe.clear();
  for (const std::string& p : parts) {
    if (!safe.empty()) safe += '/';
    safe += p;
  }
  if (safe.empty()) {
    safe.assign(1, '_');
    removed = true;
  }
  return removed;
}

}  // namespace cabtool
