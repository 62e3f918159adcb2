#include "platform/posix/terminal/terminal_window.h"

namespace pellumbra {
namespace {

// Notification code of a combo box whose selection the user changed.
constexpr int kComboSelectionChanged = 1;

}  // namespace

TerminalWindow::TerminalWindow(const DialogTemplate& dialog, LanguageSlot slot,
                               DialogController& controller, std::function<void(WakeUrgency)> wake,
                               std::function<void(int)> pump)
    : dialog_(dialog),
      slot_(slot),
      controller_(controller),
      wake_(std::move(wake)),
      pump_(std::move(pump)),
      title_(dialog.titles[static_cast<int>(slot)]),
      visible_((dialog.style & kDialogVisible) != 0) {
  for (const ControlTemplate& c : dialog.controls) {
    TerminalControl control;
    control.id = c.id;
    control.kind = c.kind;
    control.groupStart = (c.style & kStyleGroup) != 0;
    control.rect = c.rects[static_cast<int>(slot)];
    control.text = c.texts[static_cast<int>(slot)];
    control.shown = (c.style & kStyleHidden) == 0;
    control.enabled = (c.style & kStyleDisabled) == 0;
    controls_.push_back(std::move(control));
  }
}

TerminalControl* TerminalWindow::Find(int id) {
  if (id == kNoControlId) return nullptr;
  for (TerminalControl& c : controls_)
    if (c.id == id) return &c;
  return nullptr;
}

const TerminalControl* TerminalWindow::Find(int id) const {
  return const_cast<TerminalWindow*>(this)->Find(id);
}

// The loop takes every change before it waits again, so only the first
// since it last looked needs to wake it.
void TerminalWindow::MarkChanged() {
  if (!changed_.exchange(true)) wake_(WakeUrgency::Soon);
}

std::string TerminalWindow::GetText(int control) const {
  if (control == kTitleControl) return title_;
  const TerminalControl* c = Find(control);
  return c ? c->text : std::string();
}

void TerminalWindow::SetText(int control, const std::string& text) {
  if (control == kTitleControl) {
    title_ = text;
  } else if (TerminalControl* c = Find(control)) {
    c->text = text;
    c->firstLine = 0;
  }
  MarkChanged();
}

void TerminalWindow::ShowControl(int control, bool shown) {
  if (TerminalControl* c = Find(control)) c->shown = shown;
  MarkChanged();
}

void TerminalWindow::EnableControl(int control, bool enabled) {
  if (TerminalControl* c = Find(control)) c->enabled = enabled;
  MarkChanged();
}

bool TerminalWindow::IsChecked(int control) const {
  const TerminalControl* c = Find(control);
  return c && c->checked;
}

int TerminalWindow::ComboAddString(int control, const std::string& text) {
  TerminalControl* c = Find(control);
  if (!c) return -1;
  c->items.push_back(text);
  c->itemData.push_back(0);
  MarkChanged();
  return static_cast<int>(c->items.size()) - 1;
}

void TerminalWindow::ComboSetItemData(int control, int index, intptr_t data) {
  TerminalControl* c = Find(control);
  if (c && index >= 0 && static_cast<size_t>(index) < c->itemData.size())
    c->itemData[static_cast<size_t>(index)] = data;
}

void TerminalWindow::ComboSetSelection(int control, int index) {
  TerminalControl* c = Find(control);
  if (!c) return;
  c->selection = index >= 0 && static_cast<size_t>(index) < c->items.size() ? index : -1;
  MarkChanged();
}

int TerminalWindow::ComboGetSelection(int control) const {
  const TerminalControl* c = Find(control);
  return c ? c->selection : -1;
}

void TerminalWindow::SetProgressRange(int control, uint32_t maximum) {
  {
    std::lock_guard<std::mutex> lock(progressMutex_);
    if (TerminalControl* c = Find(control)) c->range = maximum;
  }
  MarkChanged();
}

void TerminalWindow::SetProgressPosition(int control, uint32_t position) {
  {
    std::lock_guard<std::mutex> lock(progressMutex_);
    if (TerminalControl* c = Find(control)) c->position = position;
  }
  MarkChanged();
}

void TerminalWindow::SetTimer(int id, unsigned milliseconds) {
  timers_[id] = {milliseconds, Clock::now() + std::chrono::milliseconds(milliseconds)};
}

void TerminalWindow::KillTimer(int id) { timers_.erase(id); }

void TerminalWindow::PostCommand(int command) {
  Post({true, static_cast<unsigned>(command), 0, 0});
}

void TerminalWindow::PostMessage(unsigned message, uintptr_t first, intptr_t second) {
  Post({false, message, first, second});
}

// The loop dispatches every posted item before it waits again, so only an
// item that finds the queue empty needs to wake it.
void TerminalWindow::Post(const Posted& posted) {
  bool wasEmpty;
  {
    std::lock_guard<std::mutex> lock(postedMutex_);
    wasEmpty = posted_.empty();
    posted_.push_back(posted);
  }
  if (wasEmpty) wake_(posted.isCommand ? WakeUrgency::Now : WakeUrgency::Soon);
}

bool TerminalWindow::HasPending() {
  if (changed_) return true;
  std::lock_guard<std::mutex> lock(postedMutex_);
  return !posted_.empty();
}

void TerminalWindow::EndDialog(DialogResult result) {
  if (!open_) return;
  result_ = result;
  open_ = false;
  wake_(WakeUrgency::Now);
}

void TerminalWindow::ShowWindow(bool visible) {
  visible_ = visible;
  MarkChanged();
}

bool TerminalWindow::WaitWhilePumping(const WorkerThread& thread) {
  constexpr int kPollMs = 20;  // the worker's end is not signalled
  while (!thread.HasEnded()) pump_(kPollMs);
  return true;
}

bool TerminalWindow::DispatchPending() {
  bool any = false;
  for (;;) {
    Posted m;
    {
      std::lock_guard<std::mutex> lock(postedMutex_);
      if (posted_.empty()) break;
      m = posted_.front();
      posted_.pop_front();
    }
    any = true;
    if (m.isCommand)
      controller_.OnCommand(*this, static_cast<int>(m.message), kButtonClicked);
    else
      controller_.OnMessage(*this, m.message, m.first, m.second);
  }
  const auto now = Clock::now();
  std::vector<int> due;
  for (auto& [id, timer] : timers_)
    if (timer.due <= now) due.push_back(id);
  for (int id : due) {
    auto it = timers_.find(id);
    // Killed, or already run by a loop inside an earlier handler.
    if (it == timers_.end() || it->second.due > now) continue;
    it->second.due = now + std::chrono::milliseconds(it->second.interval);
    any = true;
    controller_.OnTimer(*this, id);
  }
  return any;
}

int TerminalWindow::MillisecondsToNextTimer() const {
  if (timers_.empty()) return -1;
  auto next = Clock::time_point::max();
  for (const auto& [id, timer] : timers_) next = std::min(next, timer.due);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
  return ms < 0 ? 0 : static_cast<int>(ms);
}

void TerminalWindow::ClickRadio(TerminalControl& radio) {
  // An automatic radio button unchecks the others of its group.
  size_t start = 0, end = controls_.size();
  const size_t at = static_cast<size_t>(&radio - controls_.data());
  for (size_t i = 0; i <= at; ++i)
    if (controls_[i].groupStart) start = i;
  for (size_t i = at + 1; i < controls_.size(); ++i)
    if (controls_[i].groupStart) {
      end = i;
      break;
    }
  for (size_t i = start; i < end; ++i)
    if (controls_[i].kind == ControlKind::RadioButton) controls_[i].checked = false;
  radio.checked = true;
  MarkChanged();
  controller_.OnCommand(*this, radio.id, kButtonClicked);
}

void TerminalWindow::PressButton(int id) { controller_.OnCommand(*this, id, kButtonClicked); }

void TerminalWindow::SelectRow(TerminalControl& combo, int row) {
  ComboSetSelection(combo.id, row);
  controller_.OnCommand(*this, combo.id, kComboSelectionChanged);
}

int TerminalWindow::DefaultButtonId() const {
  for (const TerminalControl& c : controls_)
    if (c.kind == ControlKind::DefaultPushButton) return c.id;
  return kIdOk;
}

void TerminalWindow::PressDefault() {
  const int id = DefaultButtonId();
  const TerminalControl* button = Find(id);
  if (button && (!button->shown || !button->enabled)) return;
  PressButton(id);
}

void TerminalWindow::PressEscape() {
  const TerminalControl* button = Find(kIdCancel);
  if (button && !button->enabled) return;
  PressButton(kIdCancel);
}

}  // namespace pellumbra
