#include "catalogue/inf_file.h"

#include <algorithm>
#include <new>

namespace pellumbra {
namespace {

constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";

// A UTF-16 little-endian file is read one character per code unit, keeping
// the low 8 bits of each (the byte-order mark becomes a leading 0xFF).
bool IsUtf16(std::string_view bytes) {
  return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
         static_cast<unsigned char>(bytes[1]) == 0xFE;
}

std::string LowBytesOfUtf16(std::string_view bytes) {
  std::string text(bytes.size() / 2, '\0');
  for (size_t i = 0; i < text.size(); ++i) text[i] = bytes[2 * i];
  return text;
}

// The start of the character after the one at i: a lead byte takes the byte
// after it along, unless it is the text's last.
size_t NextCharacter(std::string_view text, size_t i, const CodePage& codePage) {
  const bool pair = codePage.IsLeadByte(static_cast<uint8_t>(text[i])) && i + 1 < text.size();
  return i + (pair ? 2 : 1);
}

// The first character c (a single byte) of the text, read character by
// character.
size_t FindCharacter(std::string_view text, char c, const CodePage& codePage) {
  for (size_t i = 0; i < text.size(); i = NextCharacter(text, i, codePage))
    if (text[i] == c) return i;
  return std::string_view::npos;
}

// The text without white space at either end; a byte of a double-byte
// character is never white space.
std::string_view Trimmed(std::string_view text, const CodePage& codePage) {
  size_t first = std::string_view::npos, end = 0;
  for (size_t i = 0; i < text.size();) {
    const size_t next = NextCharacter(text, i, codePage);
    if (next - i > 1 || kWhiteSpace.find(text[i]) == std::string_view::npos) {
      if (first == std::string_view::npos) first = i;
      end = next;
    }
    i = next;
  }
  return first == std::string_view::npos ? std::string_view() : text.substr(first, end - first);
}

// The start of the text's last character.
size_t LastCharacter(std::string_view text, const CodePage& codePage) {
  size_t last = 0;
  for (size_t i = 0; i < text.size(); i = NextCharacter(text, i, codePage)) last = i;
  return last;
}

// Calls visit with each candidate line of a text: a line ends at a carriage
// return (a line feed right after it is skipped), lines with neither '[' nor
// '=' are dropped, text before a leading '[' is removed, white space is
// trimmed. Text after the last carriage return never forms a line. The line
// ends and '=' are single bytes (no byte of a double-byte character is
// either); '[' is looked for character by character.
template <class Visit>
void ForEachLine(std::string_view text, const CodePage& codePage, Visit visit) {
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') continue;
    std::string_view line = text.substr(start, i - start);
    const size_t bracket = FindCharacter(line, '[', codePage);
    const size_t equals = line.find('=');
    if (bracket != std::string_view::npos || equals != std::string_view::npos) {
      if (bracket < equals) line.remove_prefix(bracket);
      visit(Trimmed(line, codePage));
    }
    if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
}

// Calls header(name) for each section header and entry(line, equals) for
// each entry line inside a section, the index of its first '=' given: the
// key is what precedes it, the value what follows with every '=' removed;
// nothing is trimmed.
template <class Header, class Entry>
void ForEachItem(std::string_view text, const CodePage& codePage, Header header, Entry entry) {
  bool inSection = false;
  ForEachLine(text, codePage, [&](std::string_view line) {
    if (!line.empty() && line[0] == '[') {
      if (FindCharacter(line, ']', codePage) == std::string_view::npos) return;
      // The name runs to the line's last character, whatever that is.
      header(line.substr(1, LastCharacter(line, codePage) - 1));
      inSection = true;
    } else if (const size_t equals = line.find('=');
               equals != std::string_view::npos && inSection) {
      entry(line, equals);
    }
  });
}

// The value's bytes: what follows the first '=', every further '=' removed.
std::string ValueOf(std::string_view line, size_t equals) {
  std::string value;
  for (char c : line.substr(equals + 1))
    if (c != '=') value += c;
  return value;
}

}  // namespace

bool InfFile::Parse(std::string_view bytes) {
  const size_t textBefore = text_.size(), sectionsBefore = sections_.size();
  const size_t entriesBefore = entries_.size();
  std::string converted;
  std::string_view text = bytes;
  try {
    if (IsUtf16(bytes)) text = converted = LowBytesOfUtf16(bytes);

    // One pass to count, so that every store is reserved at its final size
    // (but for text beyond ASCII, which may grow in UTF-8).
    size_t sectionCount = 0, entryCount = 0, textSize = 0;
    ForEachItem(
        text, codePage_,
        [&](std::string_view name) {
          ++sectionCount;
          textSize += name.size();
        },
        [&](std::string_view line, size_t) {
          ++entryCount;
          textSize += line.size();
        });
    // A byte becomes at most three in UTF-8.
    if (text_.size() + 3 * textSize > UINT32_MAX || entries_.size() + entryCount > UINT32_MAX)
      return false;
    sections_.reserve(sections_.size() + sectionCount);
    entries_.reserve(entries_.size() + entryCount);
    text_.reserve(text_.size() + textSize);

    ForEachItem(
        text, codePage_,
        [&](std::string_view name) {
          const size_t offset = text_.size();
          AppendUtf8(name);
          sections_.push_back({static_cast<uint32_t>(offset),
                               static_cast<uint32_t>(text_.size() - offset),
                               static_cast<uint32_t>(entries_.size()), 0});
        },
        [&](std::string_view line, size_t equals) {
          const size_t offset = text_.size();
          AppendUtf8(line.substr(0, equals));
          const size_t keyEnd = text_.size();
          AppendUtf8(ValueOf(line, equals));
          entries_.push_back({static_cast<uint32_t>(offset), static_cast<uint32_t>(keyEnd - offset),
                              static_cast<uint32_t>(text_.size() - keyEnd)});
          ++sections_.back().entryCount;
        });
  } catch (const std::bad_alloc&) {
    // Converting may need memory too: nothing of this text stays.
    text_.resize(textBefore);
    sections_.resize(sectionsBefore);
    entries_.resize(entriesBefore);
    return false;
  }
  return true;
}

void InfFile::AppendUtf8(std::string_view piece) {
  // ASCII is the same in every code page the reader meets.
  if (std::all_of(piece.begin(), piece.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    text_ += piece;
  else
    text_ += codePage_.ToUtf8(piece);
}

bool InfFile::Load(const std::string& path) {
  uint32_t error = 0;
  std::unique_ptr<File> file = files_.Open(path, OpenMode::ExistingRead, error);
  if (!file) return false;
  const int64_t size = file->Size();
  if (size <= 0 || size > kInfFileSizeLimit) return false;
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

std::string_view InfFile::Text(uint32_t offset, uint32_t length) const {
  return std::string_view(text_).substr(offset, length);
}

InfEntry InfFile::EntryAt(uint32_t index) const {
  const EntryRecord& entry = entries_[index];
  return {std::string(Text(entry.keyOffset, entry.keyLength)),
          std::string(Text(entry.keyOffset + entry.keyLength, entry.valueLength))};
}

bool InfFile::CopySection(const std::string& name, ModelList& models) const {
  for (const SectionRecord& section : sections_) {
    if (Text(section.nameOffset, section.nameLength) != name) continue;
    for (uint32_t i = 0; i < section.entryCount; ++i) {
      InfEntry entry = EntryAt(section.firstEntry + i);
      models.Append({std::move(entry.key), std::move(entry.value)});
    }
    return true;
  }
  return false;
}

std::vector<InfSection> InfFile::sections() const {
  std::vector<InfSection> copies;
  for (const SectionRecord& section : sections_) {
    InfSection& copy = copies.emplace_back();
    copy.name = Text(section.nameOffset, section.nameLength);
    for (uint32_t i = 0; i < section.entryCount; ++i)
      copy.entries.push_back(EntryAt(section.firstEntry + i));
  }
  return copies;
}

}  // namespace pellumbra
