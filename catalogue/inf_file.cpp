#include "catalogue/inf_file.h"

#include <new>

namespace pellumbra {
namespace {

constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";

// A UTF-16 little-endian file is read one character per code unit, keeping
// the low 8 bits of each (the byte-order mark becomes a leading 0xFF).
std::string TextOf(std::string_view bytes) {
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    std::string text(bytes.size() / 2, '\0');
    for (size_t i = 0; i < text.size(); ++i) text[i] = bytes[2 * i];
    return text;
  }
  return std::string(bytes);
}

}  // namespace

// The searches for '[' and '=' look at single bytes: in the code pages the
// program runs with (single-byte ones and UTF-8) no trail byte of a
// multi-byte character can be taken for either.
std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      line += text[i];
      continue;
    }
    const size_t marker = line.find_first_of("[=");
    if (marker != std::string::npos) {
      if (line[marker] == '[') line.erase(0, marker);
      const size_t first = line.find_first_not_of(kWhiteSpace);
      const size_t last = line.find_last_not_of(kWhiteSpace);
      lines.push_back(first == std::string::npos ? std::string()
                                                 : line.substr(first, last - first + 1));
    }
    line.clear();
    if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
  }
  return lines;
}

std::optional<InfEntry> SplitKeyValue(std::string_view line) {
  const size_t equals = line.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  InfEntry entry{std::string(line.substr(0, equals)), {}};
  for (char c : line.substr(equals + 1))
    if (c != '=') entry.value += c;
  return entry;
}

bool InfFile::Parse(std::string_view bytes) {
  try {
    std::vector<InfSection> parsed;
    InfSection* current = nullptr;
    for (const std::string& line : SplitLines(TextOf(bytes))) {
      if (!line.empty() && line[0] == '[') {
        if (line.find(']') == std::string::npos) continue;
        // The name runs to the line's last character, whatever that is.
        parsed.push_back({line.substr(1, line.size() - 2), {}});
        current = &parsed.back();
      } else if (auto entry = SplitKeyValue(line); entry && current != nullptr) {
        current->entries.push_back(std::move(*entry));
      }
    }
    sections_.insert(sections_.end(), std::make_move_iterator(parsed.begin()),
                     std::make_move_iterator(parsed.end()));
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool InfFile::Load(const std::string& path) {
  uint32_t error = 0;
  std::unique_ptr<File> file = files_.Open(path, OpenMode::ExistingRead, error);
  if (!file) return false;
  const int64_t size = file->Size();
  if (size <= 0 || size > UINT32_MAX) return false;
  std::string bytes;
  try {
    bytes.resize(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    return false;
  }
  uint32_t done = 0;
  if (!file->Read(bytes.data(), static_cast<uint32_t>(size), done) || done != size) return false;
  file.reset();
  return Parse(bytes);
}

bool InfFile::CopySection(const std::string& name, ModelList& models) const {
  for (const InfSection& section : sections_) {
    if (section.name != name) continue;
    for (const InfEntry& entry : section.entries) models.Append({entry.key, entry.value});
    return true;
  }
  return false;
}

}  // namespace pellumbra
