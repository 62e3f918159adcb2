#include "platform/posix/terminal/scripted_dialog.h"

#include <cstdlib>
#include <map>

namespace pellumbra {
namespace {

constexpr auto kPatience = std::chrono::seconds(30);
constexpr auto kGraceAfterCancel = std::chrono::seconds(10);

bool ParseNumber(const std::string& word, long& value) {
  char* end = nullptr;
  value = std::strtol(word.c_str(), &end, 10);
  return !word.empty() && *end == '\0';
}

bool ParseSeconds(const std::string& word, double& seconds) {
  char* end = nullptr;
  seconds = std::strtod(word.c_str(), &end);
  return !word.empty() && *end == '\0' && seconds >= 0;
}

std::string Describe(const std::string& verb, const std::vector<long>& numbers) {
  if (verb == "wait" || verb == "after") {  // held in milliseconds
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, " %g", static_cast<double>(numbers[0]) / 1000);
    return verb + seconds;
  }
  std::string text = verb;
  for (long n : numbers) text += " " + std::to_string(n);
  return text;
}

}  // namespace

ScriptedDialog::ScriptedDialog(AnswerScript& script, int templateId) : templateId_(templateId) {
  const std::vector<std::string> next = SplitWords(script.Peek());
  long id = 0;
  if (next.size() < 2 || next[0] != "dialog" || !ParseNumber(next[1], id) || id != templateId) {
    problem_ = "no answer for it (next: " + script.Peek() + ")";
    return;
  }
  std::vector<std::string> words = *script.Take("dialog");
  static const std::map<std::string, size_t> kArguments = {
      {"press", 1}, {"click", 1}, {"select", 2}, {"enter", 0}, {"esc", 0}};
  for (size_t i = 1; i < words.size(); ++i) {
    Action action;
    action.verb = words[i];
    if (action.verb == "wait" || action.verb == "after") {
      double seconds = kPatience.count();
      bool given = i + 1 < words.size() && ParseSeconds(words[i + 1], seconds);
      if (given) ++i;
      if (action.verb == "after" && !given) {
        problem_ = "\"after\" needs a number of seconds";
        return;
      }
      action.numbers.push_back(static_cast<long>(seconds * 1000));
    } else if (auto it = kArguments.find(action.verb); it != kArguments.end()) {
      for (size_t k = 0; k < it->second; ++k) {
        long value = 0;
        if (++i >= words.size() || !ParseNumber(words[i], value)) {
          problem_ = "\"" + action.verb + "\" needs " + std::to_string(it->second) + " number(s)";
          return;
        }
        action.numbers.push_back(value);
      }
    } else {
      problem_ = "unknown action \"" + action.verb + "\"";
      return;
    }
    actions_.push_back(action);
  }
}

int ScriptedDialog::MillisecondsUntil(Clock::time_point when) const {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when - Clock::now()).count();
  return ms <= 0 ? 0 : static_cast<int>(ms) + 1;
}

void ScriptedDialog::Fail(TerminalWindow& window, const std::string& why) {
  std::fprintf(stderr, "answer script: dialog %d: %s; cancelling it\n", templateId_, why.c_str());
  std::fflush(stderr);
  failed_ = true;
  giveUpAt_ = Clock::now() + kGraceAfterCancel;
  window.PressEscape();
}

int ScriptedDialog::Step(TerminalWindow& window, std::FILE* out) {
  const auto now = Clock::now();
  if (failed_) {
    if (now < giveUpAt_) return MillisecondsUntil(giveUpAt_);
    std::fprintf(stderr, "answer script: dialog %d did not close when cancelled; stopping\n",
                 templateId_);
    std::fflush(stderr);
    std::_Exit(3);
  }
  if (!problem_.empty()) {
    Fail(window, problem_);
    return 0;
  }
  if (next_ >= actions_.size()) {
    if (!idleStarted_) {
      idleStarted_ = true;
      idleDeadline_ = now + kPatience;
    }
    if (now >= idleDeadline_) Fail(window, "still open after the answer's last action");
    return MillisecondsUntil(idleDeadline_);
  }
  Action& action = actions_[next_];
  if (!action.started) {
    action.started = true;
    const bool timed = action.verb == "wait" || action.verb == "after";
    action.deadline =
        now + (timed ? std::chrono::milliseconds(action.numbers[0])
                     : std::chrono::duration_cast<std::chrono::milliseconds>(kPatience));
  }
  if (action.verb == "after") {
    if (now < action.deadline) return MillisecondsUntil(action.deadline);
    ++next_;
    return 0;
  }
  if (action.verb == "wait") {
    if (now >= action.deadline) Fail(window, "still open at the end of \"wait\"");
    return MillisecondsUntil(action.deadline);
  }
  if (!window.visible()) {
    if (now >= action.deadline)
      Fail(window, "never shown for \"" + Describe(action.verb, action.numbers) + "\"");
    return MillisecondsUntil(action.deadline);
  }
  ++next_;
  Perform(window, action, out);
  return 0;
}

bool ScriptedDialog::Perform(TerminalWindow& window, const Action& action, std::FILE* out) {
  const std::string described = Describe(action.verb, action.numbers);
  std::fprintf(out, "> %s\n", described.c_str());
  std::fflush(out);
  if (action.verb == "enter") {
    window.PressDefault();
    return true;
  }
  if (action.verb == "esc") {
    window.PressEscape();
    return true;
  }
  TerminalControl* control = window.Find(static_cast<int>(action.numbers[0]));
  const ControlKind wanted = action.verb == "click"    ? ControlKind::RadioButton
                             : action.verb == "select" ? ControlKind::ComboBox
                                                       : ControlKind::PushButton;
  const bool kindFits =
      control && (control->kind == wanted || (wanted == ControlKind::PushButton &&
                                              control->kind == ControlKind::DefaultPushButton));
  if (!kindFits) {
    Fail(window, "\"" + described + "\": the dialog has no such control");
    return false;
  }
  if (!control->shown || !control->enabled) {
    Fail(window,
         "\"" + described + "\": the control is " + (control->shown ? "disabled" : "hidden"));
    return false;
  }
  if (action.verb == "press") {
    window.PressButton(control->id);
  } else if (action.verb == "click") {
    window.ClickRadio(*control);
  } else {
    const long row = action.numbers[1];
    if (row < -1 || row >= static_cast<long>(control->items.size())) {
      Fail(window, "\"" + described + "\": the list has " + std::to_string(control->items.size()) +
                       " rows");
      return false;
    }
    window.SelectRow(*control, static_cast<int>(row));
  }
  return true;
}

void ScriptedDialog::Finish(const TerminalWindow& window) const {
  if (failed_) return;
  std::string unused;
  for (size_t i = next_; i < actions_.size(); ++i)
    if (actions_[i].verb != "wait") unused += " " + Describe(actions_[i].verb, actions_[i].numbers);
  if (!unused.empty()) {
    std::fprintf(stderr, "answer script: dialog %d closed with %d before:%s\n", templateId_,
                 static_cast<int>(window.result()), unused.c_str());
    std::fflush(stderr);
  }
}

}  // namespace pellumbra
