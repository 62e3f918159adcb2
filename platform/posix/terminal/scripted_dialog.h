// One dialog's line of an answer script, acted out on the running dialog:
//
//   dialog <template> <action>...
//
//   press ID        clicks push button ID
//   click ID        clicks radio button ID (checking it, unchecking its group)
//   select ID ROW   selects row ROW (from 0; -1 for none) of combo box ID
//   enter | esc     the Enter key (default button) or the Escape key
//   after SECONDS   lets the dialog run that long before the next action
//   wait [SECONDS]  lets the dialog run until it closes by itself
//
// press, click, select, enter and esc wait until the dialog is on the
// screen, as a person would (a connect dialog starts hidden). A dialog still
// open after its last action is waited for like "wait". Every wait is
// bounded (30 s unless given): a dialog that does not close, an answer for a
// different dialog, or an action the dialog does not allow is reported on
// stderr and the dialog is cancelled with Escape; one that does not close
// then either ends the program with exit code 3, so a test never hangs.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/posix/terminal/answer_script.h"
#include "platform/posix/terminal/terminal_window.h"

namespace pellumbra {

class ScriptedDialog {
 public:
  using Clock = std::chrono::steady_clock;

  // Takes the script's next answer if it is for this template.
  ScriptedDialog(AnswerScript& script, int templateId);

  // Performs what is due; returns the milliseconds until it wants to run
  // again (-1: only when something happens).
  int Step(TerminalWindow& window, std::FILE* out);
  // Reports actions left unused when the dialog has closed.
  void Finish(const TerminalWindow& window) const;

 private:
  struct Action {
    std::string verb;
    std::vector<long> numbers;
    bool started = false;
    Clock::time_point deadline;
  };

  void Fail(TerminalWindow& window, const std::string& why);
  bool Perform(TerminalWindow& window, const Action& action, std::FILE* out);
  int MillisecondsUntil(Clock::time_point when) const;

  int templateId_;
  std::vector<Action> actions_;
  size_t next_ = 0;
  std::string problem_;  // found while reading the answer
  bool failed_ = false;
  Clock::time_point giveUpAt_;
  bool idleStarted_ = false;
  Clock::time_point idleDeadline_;
};

}  // namespace pellumbra
