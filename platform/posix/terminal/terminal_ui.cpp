#include "platform/posix/terminal/terminal_ui.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "base/text_format.h"
#include "platform/posix/terminal/scripted_dialog.h"
#include "platform/posix/terminal/terminal_screen.h"
#include "platform/posix/terminal/terminal_texts.h"
#include "platform/std_worker_thread.h"

namespace pellumbra {
namespace {

constexpr uint32_t kButtonMask = 0xF;
constexpr uint32_t kYesNoButtons = 0x4;

// How often a dialog is redrawn at most (progress reports come per block).
constexpr auto kTerminalRedraw = std::chrono::milliseconds(50);
constexpr auto kPlainRedraw = std::chrono::milliseconds(1000);
// Longest sleep of a modal loop between looks at its dialog.
constexpr int kLoopWaitMs = 200;
// How late the loop may see a message or a change to draw.
constexpr int kMessageLatencyMs = 20;

// https://no-color.org: a set NO_COLOR turns colours off; a dumb terminal has none.
bool ShowsColour() {
  const char* noColour = std::getenv("NO_COLOR");
  const char* term = std::getenv("TERM");
  return !(noColour && *noColour) && !(term && std::strcmp(term, "dumb") == 0);
}

// The radio buttons of the first group that has none checked, as "A or B";
// empty when every shown group has a choice.
std::string UnansweredChoice(const TerminalWindow& window, LanguageSlot slot) {
  std::vector<std::string> labels;
  bool anyChecked = false;
  auto groupEnds = [&] { return !labels.empty() && !anyChecked; };
  for (const TerminalControl& c : window.controls()) {
    if (c.groupStart) {
      if (groupEnds()) break;
      labels.clear();
      anyChecked = false;
    }
    if (c.kind != ControlKind::RadioButton || !c.shown) continue;
    labels.push_back(WithoutMnemonic(c.text));
    anyChecked |= c.checked;
  }
  if (!groupEnds()) return {};
  std::string joined;
  for (size_t i = 0; i < labels.size(); ++i)
    joined += (i == 0 ? "" : TerminalText(kTextOr, slot)) + labels[i];
  return FormatText(TerminalText(kTextNothingChosen, slot), {joined});
}

// Message texts may end in a line break (system error texts do).
std::string WithoutTrailingBreaks(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

}  // namespace

// One dialog run by RunModal: its window, what a person or the script does
// with it, and how it was last drawn.
class ModalSession {
 public:
  ModalSession(TerminalUi& ui, const DialogTemplate& dialog, DialogController& controller)
      : window(dialog, ui.slot_, controller, [&ui](WakeUrgency urgency) { ui.Wake(urgency); },
               [&ui, this](int waitMs) { ui.Pump(waitMs, this); }) {
    view.slot = ui.slot_;
    view.styled = ui.screenIsTerminal_;
    view.colour = ui.colour_;
  }

  void HandleKey(const Key& key);

  TerminalWindow window;
  std::optional<ScriptedDialog> script;
  ScreenOptions view;
  Screen screen;
  bool needsDraw = true;
  bool contentChanged = false;  // by the controller, since the last drawing
  bool printed = false;  // answer scripts print the dialog once
  int printedPercent = -1;  // ... and its progress bar by tens
  bool titleShown = false;  // the title of a dialog that is still hidden
  bool inputEnded = false;
  std::chrono::steady_clock::time_point lastDraw{};

 private:
  void Activate(const ScreenChoice& choice);
  void Choose(size_t index);
  void MoveCursor(int step);
  void Scroll(long lines);
  // Whether the edit box holds more than a page, so that Up and Down scroll.
  bool Scrolls() const;
};

void ModalSession::Activate(const ScreenChoice& choice) {
  TerminalControl* control = window.Find(choice.controlId);
  if (control == nullptr || !control->shown || !control->enabled) return;
  switch (choice.kind) {
    case ScreenChoice::Radio:
      window.ClickRadio(*control);
      break;
    case ScreenChoice::Row:
      window.SelectRow(*control, choice.row);
      break;
    case ScreenChoice::Button:
      window.PressButton(control->id);
      break;
  }
}

void ModalSession::Scroll(long lines) {
  // The drawing keeps the last page full.
  for (TerminalControl& c : window.controls()) {
    if (c.kind != ControlKind::Edit || !c.shown) continue;
    const long first = static_cast<long>(screen.firstLine) + lines;
    c.firstLine = static_cast<size_t>(std::clamp(first, 0L, static_cast<long>(screen.editLines)));
  }
}

bool ModalSession::Scrolls() const { return screen.editLines > screen.pageLines; }

void ModalSession::MoveCursor(int step) {
  const int count = static_cast<int>(screen.choices.size());
  if (count == 0) return;
  view.cursor = view.cursor < 0 ? (step > 0 ? 0 : count - 1) : (view.cursor + step + count) % count;
}

void ModalSession::Choose(size_t index) {
  view.cursor = static_cast<int>(index);
  Activate(screen.choices[index]);
}

void ModalSession::HandleKey(const Key& key) {
  const int count = static_cast<int>(screen.choices.size());
  needsDraw = true;
  view.notice.clear();
  auto noSuchChoice = [&](const std::string& typed) {
    view.notice = FormatText(TerminalText(kTextNoSuchChoice, view.slot), {typed});
  };
  switch (key.code) {
    case KeyCode::Character: {
      const char c = key.character;
      if (c >= '0' && c <= '9') {
        if (view.typed.size() < 3) view.typed += c;
      } else if (c == ' ') {
        if (view.cursor >= 0 && view.cursor < count) Choose(static_cast<size_t>(view.cursor));
      } else if (c > ' ' && c < 0x7F) {  // a letter, or what is taken for one
        view.typed.clear();
        const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        for (size_t i = 0; i < screen.choices.size(); ++i) {
          if (screen.choices[i].letter == lower) {
            Choose(i);
            return;
          }
        }
        noSuchChoice(std::string(1, c));
      }
      break;
    }
    case KeyCode::Backspace:
      if (!view.typed.empty()) view.typed.pop_back();
      break;
    case KeyCode::Enter:
      if (!view.typed.empty()) {
        const std::string typed = view.typed;
        view.typed.clear();
        const int row = std::stoi(typed) - 1;
        for (size_t i = 0; i < screen.choices.size(); ++i) {
          if (screen.choices[i].kind == ScreenChoice::Row && screen.choices[i].row == row) {
            Choose(i);
            return;
          }
        }
        noSuchChoice(typed);
      } else if (view.cursor >= 0 && view.cursor < count &&
                 screen.choices[static_cast<size_t>(view.cursor)].kind == ScreenChoice::Button) {
        Activate(screen.choices[static_cast<size_t>(view.cursor)]);
      } else {
        window.PressDefault();
      }
      break;
    case KeyCode::Escape:
      view.typed.clear();
      window.PressEscape();
      break;
    case KeyCode::Tab:
      MoveCursor(1);
      break;
    case KeyCode::Up:
      if (Scrolls()) Scroll(-1);
      else MoveCursor(-1);
      break;
    case KeyCode::Down:
      if (Scrolls()) Scroll(1);
      else MoveCursor(1);
      break;
    case KeyCode::PageUp:
      Scroll(-std::max(1, screen.pageLines - 1));
      break;
    case KeyCode::PageDown:
      Scroll(std::max(1, screen.pageLines - 1));
      break;
    case KeyCode::Home:
      Scroll(-screen.editLines);
      break;
    case KeyCode::End:
      Scroll(screen.editLines);
      break;
    case KeyCode::None:
      break;
  }
}

TerminalUi::TerminalUi(std::FILE* in, std::FILE* out, std::unique_ptr<AnswerScript> script,
                       LanguageSlot slot)
    : out_(out),
      script_(std::move(script)),
      slot_(slot),
      keys_(script_ ? -1 : fileno(in)),
      screenIsTerminal_(isatty(fileno(out)) != 0),
      colour_(screenIsTerminal_ && ShowsColour()) {}

TerminalUi::~TerminalUi() = default;

Window* TerminalUi::ActiveWindow() {
  return sessions_.empty() ? nullptr : &sessions_.back()->window;
}

int TerminalUi::RunModal(DialogController& dialog, Window* owner) {
  (void)owner;  // the innermost dialog is the one drawn
  const DialogTemplate* found = FindDialogTemplate(dialog.TemplateId());
  if (found == nullptr) return -1;
  ModalSession session(*this, *found, dialog);
  if (script_) session.script.emplace(*script_, found->id);
  // The same dialog again right after an OK without a choice: say why.
  if (unansweredTemplate_ == found->id) session.view.notice = unansweredNotice_;
  unansweredTemplate_ = 0;
  sessions_.push_back(&session);
  dialog.OnInit(session.window);
  int waitMs = 0;
  while (session.window.IsOpen()) {
    Pump(waitMs, &session);
    if (!session.window.IsOpen()) break;
    waitMs = kLoopWaitMs;
    if (session.script) {
      int due = session.script->Step(session.window, out_);
      if (due >= 0) waitMs = std::min(waitMs, due);
    }
  }
  if (session.script) session.script->Finish(session.window);
  // The state it ended in (a full progress bar) is seen before it goes.
  if (session.window.visible() && (session.contentChanged || session.window.TakeChanged())) {
    std::lock_guard<std::mutex> lock(terminal_);
    Draw(session);
  }
  if (session.window.result() == kIdOk) {
    unansweredNotice_ = UnansweredChoice(session.window, slot_);
    if (!unansweredNotice_.empty()) unansweredTemplate_ = found->id;
  }
  sessions_.pop_back();
  if (!sessions_.empty()) sessions_.back()->needsDraw = true;
  return session.window.result();
}

void TerminalUi::RunTasks() {
  std::vector<std::function<void()>> tasks;
  {
    std::lock_guard<std::mutex> lock(tasksMutex_);
    tasks.swap(tasks_);
  }
  for (auto& task : tasks) task();
}

void TerminalUi::Pump(int waitMs, ModalSession* session) {
  RunTasks();
  bool dispatched = false;
  for (ModalSession* s : std::vector<ModalSession*>(sessions_)) dispatched |= s->window.DispatchPending();
  // More may follow soon (a download posts a message per block): look again
  // within the latency that lets their posters skip waking the loop.
  if (dispatched) waitMs = std::min(waitMs, kMessageLatencyMs);
  for (ModalSession* s : sessions_) {
    int due = s->window.MillisecondsToNextTimer();
    if (due >= 0) waitMs = std::min(waitMs, due);
    const bool changed = s->window.TakeChanged();
    s->needsDraw |= changed;
    s->contentChanged |= changed;
  }
  if ((boxShown_.exchange(false) || TerminalKeys::TakeResized()) && !sessions_.empty())
    sessions_.back()->needsDraw = true;
  {
    std::lock_guard<std::mutex> lock(tasksMutex_);
    if (!tasks_.empty()) waitMs = 0;
  }
  ModalSession* top = sessions_.empty() ? nullptr : sessions_.back();
  const bool interactive = !script_ && session != nullptr && session == top &&
                           session->window.IsOpen() && session->window.visible() &&
                           !session->inputEnded;
  std::unique_lock<std::mutex> lock(terminal_, std::try_to_lock);
  if (!lock.owns_lock() || boxesWaiting_ > 0) {
    if (lock.owns_lock()) lock.unlock();
    keys_.Next(WaitFor(waitMs), false);
    return;
  }
  if (top != nullptr && !script_ && !top->window.visible() && !top->titleShown) {
    // A dialog that waits hidden (for the handheld): what the screen showed
    // before is over, so it goes at once.
    top->titleShown = true;
    std::fprintf(out_, "%s== %s ==\n", screenIsTerminal_ ? "\x1b[H\x1b[2J" : "\n",
                 top->window.GetText(kTitleControl).c_str());
    std::fflush(out_);
  }
  if (top != nullptr && top->needsDraw && top->window.visible()) {
    const auto now = std::chrono::steady_clock::now();
    const auto spacing = screenIsTerminal_ ? kTerminalRedraw : kPlainRedraw;
    if (script_ || now - top->lastDraw >= spacing) {
      Draw(*top);
    } else {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(spacing - (now - top->lastDraw));
      waitMs = std::min(waitMs, static_cast<int>(left.count()) + 1);
    }
  }
  Key key = keys_.Next(WaitFor(waitMs), interactive);
  lock.unlock();
  if (!interactive) return;
  if (key.code != KeyCode::None) {
    session->HandleKey(key);
  } else if (keys_.AtEnd()) {
    session->inputEnded = true;
    std::fprintf(out_, "\n%s\n", TerminalText(kTextInputEnded, slot_).c_str());
    std::fflush(out_);
    session->window.PressEscape();
  }
}

int TerminalUi::WaitFor(int waitMs) {
  const auto lookBy = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  lookByNs_ = lookBy.time_since_epoch().count();
  // Published before looking: what was posted after this look either wakes
  // the loop or comes within the latency.
  for (ModalSession* s : sessions_)
    if (s->window.HasPending()) return 0;
  return waitMs;
}

void TerminalUi::Wake(WakeUrgency urgency) {
  if (urgency == WakeUrgency::Soon) {
    const auto latest = std::chrono::steady_clock::now() + std::chrono::milliseconds(kMessageLatencyMs);
    if (lookByNs_ <= latest.time_since_epoch().count()) return;
  }
  keys_.Wake();
}

void TerminalUi::Draw(ModalSession& session) {
  session.needsDraw = false;
  session.contentChanged = false;
  session.lastDraw = std::chrono::steady_clock::now();
  if (script_) {
    if (session.printed) {
      PrintProgress(session);
      return;
    }
    session.printed = true;
    session.printedPercent = 0;
    ScreenOptions whole;
    whole.wholeText = true;
    std::fputc('\n', out_);
    std::vector<std::string> lines;
    {
      std::lock_guard<std::mutex> progress(session.window.progressMutex());
      lines = RenderDialog(session.window, whole).lines;
    }
    for (const std::string& line : lines) std::fprintf(out_, "%s\n", line.c_str());
    std::fflush(out_);
    return;
  }
  winsize size{};
  if (ioctl(fileno(out_), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
    session.view.width = size.ws_col;
    session.view.height = size.ws_row;
  }
  {
    std::lock_guard<std::mutex> progress(session.window.progressMutex());
    session.screen = RenderDialog(session.window, session.view);
  }
  const int count = static_cast<int>(session.screen.choices.size());
  if (session.view.cursor >= count) session.view.cursor = count - 1;
  std::string frame = screenIsTerminal_ ? "\x1b[H\x1b[2J" : "\n";
  for (const std::string& line : session.screen.lines) frame += line + "\n";
  std::fputs(frame.c_str(), out_);
  std::fflush(out_);
}

void TerminalUi::PrintProgress(ModalSession& session) {
  constexpr int kStep = 10;  // percent between two lines
  std::lock_guard<std::mutex> progress(session.window.progressMutex());
  for (const TerminalControl& c : session.window.controls()) {
    if (c.kind != ControlKind::ProgressBar || !c.shown) continue;
    const int percent = static_cast<int>(ProgressPercent(c));
    if (session.printedPercent >= 0 && percent < session.printedPercent + kStep &&
        !(percent == 100 && session.printedPercent != 100))
      return;
    session.printedPercent = percent;
    std::fprintf(out_, "%s\n", ProgressLine(c, 79).c_str());
    std::fflush(out_);
    return;
  }
}

int TerminalUi::ShowMessageBox(Window* owner, const std::string& text, const std::string& caption,
                               uint32_t flags) {
  (void)owner;
  ++boxesWaiting_;
  keys_.Wake();
  int answer;
  {
    std::lock_guard<std::mutex> lock(terminal_);
    const bool yesNo = (flags & kButtonMask) == kYesNoButtons;
    std::fprintf(out_, "\n== %s ==\n%s\n%s\n", caption.c_str(),
                 WithoutTrailingBreaks(text).c_str(),
                 yesNo ? TerminalText(kTextYesNoButtons, slot_).c_str() : "[OK]");
    std::fflush(out_);
    answer = AskButtons(yesNo);
  }
  boxShown_ = true;  // the dialog under it is drawn again
  --boxesWaiting_;
  keys_.Wake();
  return answer;
}

int TerminalUi::AskButtons(bool yesNo) {
  if (script_) {
    auto answer = script_->Take("box");
    if (answer && !answer->empty()) {
      const std::string& word = (*answer)[0];
      std::fprintf(out_, "> %s\n", word.c_str());
      if (yesNo && word == "yes") return kIdYes;
      if (yesNo && word == "no") return kIdNo;
      if (!yesNo && word == "ok") return kIdOk;
    }
    std::fprintf(stderr, "answer script: no answer for this message box (next: %s)\n",
                 script_->Peek().c_str());
    return yesNo ? kIdNo : kIdOk;
  }
  std::fputs(TerminalText(yesNo ? kTextYesOrNo : kTextPressEnter, slot_).c_str(), out_);
  std::fflush(out_);
  for (;;) {
    Key key = keys_.Next(-1);
    if (key.code == KeyCode::None && keys_.AtEnd()) return yesNo ? kIdNo : kIdOk;
    if (!yesNo && (key.code == KeyCode::Enter || key.code == KeyCode::Escape ||
                   (key.code == KeyCode::Character && key.character == ' ')))
      break;
    // Yes in English, German (Ja) and French (Oui), whatever the language.
    if (yesNo && key.code == KeyCode::Character && key.character != 0 &&
        std::strchr("yYjJoO", key.character) != nullptr) {
      std::fprintf(out_, "%c\n", key.character);
      return kIdYes;
    }
    if (yesNo && key.code == KeyCode::Character && (key.character == 'n' || key.character == 'N')) {
      std::fputs("n\n", out_);
      return kIdNo;
    }
  }
  std::fputc('\n', out_);
  return kIdOk;
}

std::unique_ptr<WorkerThread> TerminalUi::CreateWorkerThread() {
  return std::make_unique<StdWorkerThread>();
}

void TerminalUi::PostToUiThread(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(tasksMutex_);
    tasks_.push_back(std::move(task));
  }
  keys_.Wake();
}

uint32_t TerminalUi::TickCount() {
  using namespace std::chrono;
  return static_cast<uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace pellumbra
