// Scripted answers for the terminal front end, so that whole runs can be
// driven by tests. One answer per line, consumed in order by each message
// box and dialog as it appears:
//
//   box ok | box yes | box no          a message box's button
//   dialog <template> <actions...>     a dialog's actions (see the dialogs)
//
// Blank lines and lines starting with '#' are skipped.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace pellumbra {

class AnswerScript {
 public:
  // nullptr when the file cannot be read.
  static std::unique_ptr<AnswerScript> Load(const std::string& path);
  explicit AnswerScript(std::vector<std::string> lines) : lines_(std::move(lines)) {}

  // The next answer's words if its first word is kind (removed from the
  // result); nothing, and the answer kept, otherwise or at the end.
  std::optional<std::vector<std::string>> Take(const std::string& kind);
  // The line that would be taken next, for error messages.
  std::string Peek() const;

 private:
  std::vector<std::string> lines_;
  size_t next_ = 0;
  mutable std::mutex mutex_;
};

std::vector<std::string> SplitWords(const std::string& line);

}  // namespace pellumbra
