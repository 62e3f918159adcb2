#include "platform/posix/terminal/terminal_ui.h"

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
// Lines a printed dialog may take.
constexpr int kPrintedHeight = 10000;
// How late the loop may see a message or a change to draw.
constexpr int kMessageLatencyMs = 20;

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
      : window(
            dialog, ui.slot_, controller, [&ui](WakeUrgency urgency) { ui.Wake(urgency); },
            [&ui, this](int waitMs) { ui.Pump(waitMs, this); }) {
    view.slot = ui.slot_;
    view.styled = ui.curses_ != nullptr;
    // Printed text has no page: the licence comes whole.
    if (!ui.curses_) view.height = kPrintedHeight;
  }

  void HandleKey(const Key& key);

  TerminalWindow window;
  std::optional<ScriptedDialog> script;
  ScreenOptions view;
  Screen screen;
  bool needsDraw = true;
  bool contentChanged = false;  // by the controller, since the last drawing
  bool printed = false;         // answer scripts print the dialog once
  int printedPercent = -1;      // ... and its progress bar by tens
  bool titleShown = false;      // the title of a dialog that is still hidden
  bool keysDropped = false;     // those typed before it was shown
  bool tooSmall = false;        // the terminal showed only that it is too small
  bool inputEnded = false;
  std::string lastPrinted;  // where it is printed as text
  std::chrono::steady_clock::time_point lastDraw{};

 private:
  void Activate(const ScreenChoice& choice);
  void Choose(size_t index);
  void MoveCursor(int step);
  // Marks a list row: the first, the last or one a number of rows on.
  void MoveOverRows(long step);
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

void ModalSession::MoveOverRows(long step) {
  std::vector<int> rows;
  for (size_t i = 0; i < screen.choices.size(); ++i)
    if (screen.choices[i].kind == ScreenChoice::Row) rows.push_back(static_cast<int>(i));
  if (rows.empty()) return;
  auto at = std::find(rows.begin(), rows.end(), view.cursor);
  long index =
      at == rows.end() ? (step > 0 ? -1 : static_cast<long>(rows.size())) : at - rows.begin();
  index = std::clamp(index + step, 0L, static_cast<long>(rows.size()) - 1);
  view.cursor = rows[static_cast<size_t>(index)];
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
        auto disabled = screen.disabledLetters.find(lower);
        if (disabled != screen.disabledLetters.end())
          view.notice = FormatText(TerminalText(kTextNotAvailable, view.slot), {disabled->second});
        else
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
    case KeyCode::BackTab:
      MoveCursor(-1);
      break;
    case KeyCode::Up:
      if (Scrolls())
        Scroll(-1);
      else
        MoveCursor(-1);
      break;
    case KeyCode::Down:
      if (Scrolls())
        Scroll(1);
      else
        MoveCursor(1);
      break;
    case KeyCode::PageUp:
      if (Scrolls())
        Scroll(-std::max(1, screen.pageLines - 1));
      else
        MoveOverRows(-std::max(1, screen.pageRows - 1));
      break;
    case KeyCode::PageDown:
      if (Scrolls())
        Scroll(std::max(1, screen.pageLines - 1));
      else
        MoveOverRows(std::max(1, screen.pageRows - 1));
      break;
    case KeyCode::Home:
      if (Scrolls())
        Scroll(-screen.editLines);
      else
        MoveOverRows(-static_cast<long>(screen.choices.size()));
      break;
    case KeyCode::End:
      if (Scrolls())
        Scroll(screen.editLines);
      else
        MoveOverRows(static_cast<long>(screen.choices.size()));
      break;
    case KeyCode::None:
    case KeyCode::Redraw:
      break;
  }
}

TerminalUi::TerminalUi(std::FILE* in, std::FILE* out, std::unique_ptr<AnswerScript> script,
                       LanguageSlot slot)
    : out_(out),
      script_(std::move(script)),
      slot_(slot),
      keys_(script_ ? -1 : fileno(in)),
      curses_(script_ ? nullptr : CursesTerminal::Open(in, out)),
      plainTerminal_(!script_ && !curses_ && isatty(fileno(in)) && isatty(fileno(out))) {
  keys_.UseCurses(curses_.get());
}

TerminalUi::~TerminalUi() = default;

void TerminalUi::LeaveWhenIdle() {
  if (curses_ && sessions_.empty() && boxesWaiting_ == 0) curses_->Leave();
}

void TerminalUi::NotePlainTerminal() {
  if (!plainTerminal_ || plainNoted_) return;
  plainNoted_ = true;
  const char* term = std::getenv("TERM");
  std::fprintf(out_, "%s\n",
               FormatText(TerminalText(kTextNoDialogs, slot_), {term ? term : ""}).c_str());
}

Window* TerminalUi::ActiveWindow() {
  return sessions_.empty() ? nullptr : &sessions_.back()->window;
}

DialogResult TerminalUi::RunModal(DialogController& dialog, Window* owner) {
  (void)owner;  // the innermost dialog is the one drawn
  const DialogTemplate* found = FindDialogTemplate(dialog.TemplateId());
  if (found == nullptr) return DialogResult::NotShown;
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
  if (session.window.result() == DialogResult::Ok) {
    unansweredNotice_ = UnansweredChoice(session.window, slot_);
    if (!unansweredNotice_.empty()) unansweredTemplate_ = found->id;
  }
  sessions_.pop_back();
  if (!sessions_.empty()) sessions_.back()->needsDraw = true;
  {
    std::lock_guard<std::mutex> lock(terminal_);
    LeaveWhenIdle();
  }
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
  for (ModalSession* s : std::vector<ModalSession*>(sessions_))
    dispatched |= s->window.DispatchPending();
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
  if (boxShown_.exchange(false) && !sessions_.empty()) sessions_.back()->needsDraw = true;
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
    keys_.Next(WaitFor(waitMs), Listen::WakeOnly);
    return;
  }
  if (top != nullptr && !script_ && !top->window.visible() && !top->titleShown) {
    // A dialog that waits hidden (for the handheld): what the screen showed
    // before is over, so it goes at once.
    top->titleShown = true;
    const std::string title = "== " + top->window.GetText(kTitleControl) + " ==";
    if (curses_) {
      curses_->Show();
      curses_->Paint({{title, LineStyle::Title}});
    } else {
      NotePlainTerminal();
      std::fprintf(out_, "\n%s\n", title.c_str());
      std::fflush(out_);
    }
  }
  if (top != nullptr && top->needsDraw && top->window.visible()) {
    const auto now = std::chrono::steady_clock::now();
    const auto spacing = curses_ ? kTerminalRedraw : kPlainRedraw;
    if (script_ || now - top->lastDraw >= spacing) {
      Draw(*top);
    } else {
      auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(spacing - (now - top->lastDraw));
      waitMs = std::min(waitMs, static_cast<int>(left.count()) + 1);
    }
  }
  const Listen listen = interactive                   ? Listen::Keys
                        : curses_ && curses_->shown() ? Listen::Signals
                                                      : Listen::WakeOnly;
  Key key = keys_.Next(WaitFor(waitMs), listen);
  if (key.code == KeyCode::Redraw && top != nullptr && top->window.visible()) Draw(*top);
  lock.unlock();
  if (!interactive) return;
  // Unseen, the dialog takes no key but Esc.
  const bool seen = !session->tooSmall || key.code == KeyCode::Escape;
  if (key.code != KeyCode::None && key.code != KeyCode::Redraw) {
    if (seen) session->HandleKey(key);
  } else if (keys_.AtEnd()) {
    session->inputEnded = true;
    if (curses_) {
      session->view.notice = TerminalText(kTextInputEnded, slot_);
      session->needsDraw = true;
    } else {
      std::fprintf(out_, "\n%s\n", TerminalText(kTextInputEnded, slot_).c_str());
      std::fflush(out_);
    }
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
    const auto latest =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kMessageLatencyMs);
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
    std::vector<ScreenLine> lines;
    {
      std::lock_guard<std::mutex> progress(session.window.progressMutex());
      lines = RenderDialog(session.window, whole).lines;
    }
    for (const ScreenLine& line : lines) std::fprintf(out_, "%s\n", line.text.c_str());
    std::fflush(out_);
    return;
  }
  // What was typed before the dialog could be seen was not meant for it.
  if (!session.keysDropped) {
    session.keysDropped = true;
    keys_.DropTyped();
  }
  if (curses_)
    Paint(session);
  else
    Print(session);
}

void TerminalUi::Paint(ModalSession& session) {
  curses_->Show();
  session.view.width = curses_->columns();
  session.view.height = curses_->rows();
  session.tooSmall = session.view.width < kMinimumColumns || session.view.height < kMinimumRows;
  if (session.tooSmall) {
    std::vector<ScreenLine> lines;
    for (const std::string& line :
         WrapText(TooSmallLine(slot_), static_cast<size_t>(std::max(session.view.width, 1))))
      lines.push_back({line, LineStyle::Notice});
    curses_->Paint(lines);
    return;
  }
  {
    std::lock_guard<std::mutex> progress(session.window.progressMutex());
    session.screen = RenderDialog(session.window, session.view);
  }
  session.view.firstRow = session.screen.firstRow;
  const int count = static_cast<int>(session.screen.choices.size());
  if (session.view.cursor >= count) session.view.cursor = count - 1;
  curses_->Paint(session.screen.lines);
}

void TerminalUi::Print(ModalSession& session) {
  {
    std::lock_guard<std::mutex> progress(session.window.progressMutex());
    session.screen = RenderDialog(session.window, session.view);
  }
  const int count = static_cast<int>(session.screen.choices.size());
  if (session.view.cursor >= count) session.view.cursor = count - 1;
  std::string frame = "\n";
  for (const ScreenLine& line : session.screen.lines) frame += line.text + "\n";
  if (frame == session.lastPrinted) return;
  session.lastPrinted = frame;
  NotePlainTerminal();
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

std::vector<ScreenLine> TerminalUi::BoxLines(const std::string& text, const std::string& caption,
                                             bool yesNo) const {
  std::vector<ScreenLine> lines{{caption, LineStyle::Title}};
  // Printed text is left to whatever shows it; a box on the screen wraps.
  if (!curses_) {
    lines.push_back({WithoutTrailingBreaks(text)});
  } else {
    const auto width = static_cast<size_t>(std::clamp(curses_->columns() - 4, 20, 60));
    for (const std::string& paragraph : TextLines(WithoutTrailingBreaks(text)))
      for (const std::string& line : WrapText(paragraph, width)) lines.push_back({line});
  }
  lines.push_back({yesNo ? TerminalText(kTextYesNoButtons, slot_) : "[OK]"});
  return lines;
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
    std::vector<ScreenLine> box = BoxLines(text, caption, yesNo);
    keys_.DropTyped();
    if (curses_) {
      curses_->Show();
      box.push_back(
          {TerminalText(yesNo ? kTextYesOrNo : kTextPressEnter, slot_), LineStyle::Plain});
      curses_->PaintBox(box);
    } else {
      if (!script_) NotePlainTerminal();
      std::fprintf(out_, "\n== %s ==\n", caption.c_str());
      for (size_t i = 1; i < box.size(); ++i) std::fprintf(out_, "%s\n", box[i].text.c_str());
      std::fflush(out_);
    }
    answer = AskButtons(yesNo, box);
    --boxesWaiting_;
    LeaveWhenIdle();
  }
  boxShown_ = true;  // the dialog under it is drawn again
  keys_.Wake();
  return answer;
}

int TerminalUi::AskButtons(bool yesNo, const std::vector<ScreenLine>& box) {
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
  auto echo = [&](const char* text) {
    if (curses_) return;
    std::fputs(text, out_);
    std::fflush(out_);
  };
  echo(TerminalText(yesNo ? kTextYesOrNo : kTextPressEnter, slot_).c_str());
  for (;;) {
    Key key = keys_.Next(-1);
    if (key.code == KeyCode::Redraw) curses_->PaintBox(box);
    if (key.code == KeyCode::None && keys_.AtEnd()) return yesNo ? kIdNo : kIdOk;
    if (!yesNo && (key.code == KeyCode::Enter || key.code == KeyCode::Escape ||
                   (key.code == KeyCode::Character && key.character == ' ')))
      break;
    // Yes in English, German (Ja) and French (Oui), whatever the language.
    if (yesNo && key.code == KeyCode::Character && key.character != 0 &&
        std::strchr("yYjJoO", key.character) != nullptr) {
      const char typed[] = {key.character, '\n', 0};
      echo(typed);
      return kIdYes;
    }
    if (yesNo && key.code == KeyCode::Character && (key.character == 'n' || key.character == 'N')) {
      echo("n\n");
      return kIdNo;
    }
  }
  echo("\n");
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
