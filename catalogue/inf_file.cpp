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

// Calls visit with each candidate line of a text: a line ends at a carriage
// return (a line feed right after it is skipped), lines with neither '[' nor
// '=' are dropped, text before a leading '[' is removed, white space is
// trimmed. Text after the last carriage return never forms a line.
// The searches for '[' and '=' look at single bytes: in the code pages the
// program runs with (single-byte ones and UTF-8) no trail byte of a
// multi-byte character can be taken for either.
template <class Visit>
void ForEachLine(std::string_view text, Visit visit) {
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') continue;
    std::string_view line = text.substr(start, i - start);
    const size_t marker = line.find_first_of("[=");
    if (marker != std::string_view::npos) {
      if (line[marker] == '[') line.remove_prefix(marker);
      const size_t first = line.find_first_not_of(kWhiteSpace);
      const size_t last = line.find_last_not_of(kWhiteSpace);
      visit(first == std::string_view::npos ? std::string_view()
                                            : line.substr(first, last - first + 1));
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
void ForEachItem(std::string_view text, Header header, Entry entry) {
  bool inSection = false;
  ForEachLine(text, [&](std::string_view line) {
    if (!line.empty() && line[0] == '[') {
      if (line.find(']') == std::string_view::npos) return;
      // The name runs to the line's last character, whatever that is.
      header(line.substr(1, line.size() - 2));
      inSection = true;
    } else if (const size_t equals = line.find('='); equals != std::string_view::npos && inSection) {
      entry(line, equals);
    }
  });
}

uint32_t ValueLength(std::string_view line, size_t equals) {
  return static_cast<uint32_t>(line.size() - equals - 1 -
                               std::count(line.begin() + equals + 1, line.end(), '='));
}

}  // namespace

bool InfFile::Parse(std::string_view bytes) {
  std::string converted;
  std::string_view text = bytes;
  try {
    if (IsUtf16(bytes)) text = converted = LowBytesOfUtf16(bytes);

    // One pass to count, so that every store is reserved at its final size.
    size_t sectionCount = 0, entryCount = 0, textSize = 0;
    ForEachItem(
        text,
        [&](std::string_view name) {
          ++sectionCount;
          textSize += name.size();
        },
        [&](std::string_view line, size_t equals) {
          ++entryCount;
          textSize += equals + ValueLength(line, equals);
        });
    if (text_.size() + textSize > UINT32_MAX || entries_.size() + entryCount > UINT32_MAX)
      return false;
    sections_.reserve(sections_.size() + sectionCount);
    entries_.reserve(entries_.size() + entryCount);
    text_.reserve(text_.size() + textSize);
  } catch (const std::bad_alloc&) {
    return false;
  }

  ForEachItem(
      text,
      [&](std::string_view name) {
        sections_.push_back({static_cast<uint32_t>(text_.size()),
                             static_cast<uint32_t>(name.size()),
                             static_cast<uint32_t>(entries_.size()), 0});
        text_ += name;
      },
      [&](std::string_view line, size_t equals) {
        entries_.push_back({static_cast<uint32_t>(text_.size()), static_cast<uint32_t>(equals),
                            ValueLength(line, equals)});
        text_ += line.substr(0, equals);
        for (char c : line.substr(equals + 1))
          if (c != '=') text_ += c;
        ++sections_.back().entryCount;
      });
  return true;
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
