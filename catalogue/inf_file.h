// The reader of the model information file: bracketed sections holding
// "key=value" lines. It is forgiving rather than strict: nothing in a file
// is a syntax error; lines that do not fit are dropped.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/model_list.h"
#include "platform/file_system.h"

namespace pellumbra {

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
  explicit InfFile(FileSystem& files) : files_(files) {}
  virtual ~InfFile() = default;

  // Reads and parses the file, appending its sections. False, with the
  // sections unchanged, when the file cannot be opened (missing, held open
  // by another program), is empty, or cannot be read whole.
  bool Load(const std::string& path);
  // Parses the file's bytes and appends their sections; false (nothing
  // appended) only when memory runs out.
  bool Parse(std::string_view bytes);

  // Appends the entries of the first section with exactly this name to
  // models (key as display name, value as package URL); false when no
  // section has the name.
  bool CopySection(const std::string& name, ModelList& models) const;

  const std::vector<InfSection>& sections() const { return sections_; }

 private:
  FileSystem& files_;
  std::vector<InfSection> sections_;
};

// The candidate lines of a text: a line ends at a carriage return (a line
// feed right after it is skipped), lines with neither '[' nor '=' are
// dropped, text before a leading '[' is removed, white space is trimmed.
// Text after the last carriage return never forms a line.
std::vector<std::string> SplitLines(std::string_view text);

// "key=value": the key is what precedes the first '=', the value what
// follows it with every further '=' removed; nothing is trimmed. Nothing
// when the line holds no '='.
std::optional<InfEntry> SplitKeyValue(std::string_view line);

}  // namespace pellumbra
