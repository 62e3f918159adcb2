// The reader of the model information file: bracketed sections holding
// "key=value" lines. It is forgiving rather than strict: nothing in a file
// is a syntax error; lines that do not fit are dropped. The file is text in
// the system's ANSI code page: brackets are looked for character by
// character (the second byte of a double-byte character is never one), and
// the names, keys and values it keeps are converted to UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/model_list.h"
#include "platform/code_page.h"
#include "platform/file_system.h"

namespace pellumbra {

// Real model files are a few kilobytes; a larger one is refused unread, so a
// small, highly compressed model package cannot make the reader exhaust memory.
constexpr int64_t kInfFileSizeLimit = 1 << 20;

struct InfEntry {
  std::string key;
  std::string value;
};

struct InfSection {
  std::string name;
  std::vector<InfEntry> entries;
};

class InfFile {
 public:
  InfFile(FileSystem& files, const CodePage& codePage) : files_(files), codePage_(codePage) {}
  virtual ~InfFile() = default;

  // Reads and parses the file, appending its sections. False, with the
  // sections unchanged, when the file cannot be opened (missing, held open
  // by another program), is empty or larger than kInfFileSizeLimit, or
  // cannot be read whole.
  bool Load(const std::string& path);
  // Parses the file's bytes and appends their sections; false (nothing
  // appended) only when memory runs out.
  bool Parse(std::string_view bytes);

  // Appends the entries of the first section with exactly this name to
  // models (key as display name, value as package URL); false when no
  // section has the name.
  bool CopySection(const std::string& name, ModelList& models) const;

  // A copy of the sections, in file order.
  std::vector<InfSection> sections() const;

 private:
  // A file of tiny lines holds many entries per kilobyte, so they are kept as
  // offsets into one text rather than as strings of their own: memory stays
  // within a few times the file's size.
  struct SectionRecord {
    uint32_t nameOffset, nameLength;
    uint32_t firstEntry, entryCount;
  };
  struct EntryRecord {
    uint32_t keyOffset, keyLength, valueLength;  // the value follows the key
  };
  std::string_view Text(uint32_t offset, uint32_t length) const;
  InfEntry EntryAt(uint32_t index) const;
  // Appends a name, key or value to the text, in UTF-8.
  void AppendUtf8(std::string_view piece);

  FileSystem& files_;
  const CodePage& codePage_;
  std::string text_;
  std::vector<SectionRecord> sections_;
  std::vector<EntryRecord> entries_;
};

}  // namespace pellumbra
