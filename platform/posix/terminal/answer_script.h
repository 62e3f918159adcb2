// Scripted answers for the terminal front end, so that whole runs can be
// driven by tests. One answer per line, consumed in order by each message
// box and dialog as it appears:
//
//   box ok | box yes | box no          a message box's button
//   dialog <template> <actions...>     a dialog's actions, acted out in order
//
// Dialog actions (see scripted_dialog.h for the details):
//   press ID | click ID | select ID ROW | enter | esc | after SECONDS | wait [SECONDS]
// for example
//   dialog 136 press 1                      accept the licence
//   dialog 107 click 1002 click 1007 press 1  Pocket PC, ARM, OK
//   dialog 105 select 1004 2 press 1        the third model row, OK
//   dialog 102 wait                         until the handheld is connected
//   dialog 106 after 1 press 2              cancel the download after a second
//   box yes                                 ... and confirm the cancel
//
// A dialog's line is taken when the dialog starts, so the boxes it shows
// follow it. Blank lines and lines starting with '#' are skipped. An answer
// that does not fit is reported on stderr; the front end never waits for
// one.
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
