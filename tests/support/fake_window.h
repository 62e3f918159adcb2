// A window that records what a dialog controller does to it, for tests.
#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/user_interface.h"
#include "resources/dialog_templates.h"

namespace pellumbra::testing {

struct FakeCombo {
  std::vector<std::string> items;
  std::vector<intptr_t> data;
  int selection = -1;
};

struct PostedMessage {
  bool isCommand;
  unsigned message;  // the command for commands
  uintptr_t first;
  intptr_t second;
};

class FakeWindow : public Window {
 public:
  std::string GetText(int control) const override {
    auto it = texts.find(control);
    return it == texts.end() ? std::string() : it->second;
  }
  void SetText(int control, const std::string& text) override {
    texts[control] = text;
    ++setTextCount[control];
  }
  void ShowControl(int control, bool show) override { shown[control] = show; }
  void EnableControl(int control, bool enable) override { enabled[control] = enable; }
  bool IsChecked(int control) const override {
    auto it = checked.find(control);
    return it != checked.end() && it->second;
  }
  int ComboAddString(int control, const std::string& text) override {
    FakeCombo& c = combos[control];
    c.items.push_back(text);
    c.data.push_back(0);
    return static_cast<int>(c.items.size()) - 1;
  }
  void ComboSetItemData(int control, int index, intptr_t data) override {
    combos[control].data.at(static_cast<size_t>(index)) = data;
  }
  void ComboSetSelection(int control, int index) override { combos[control].selection = index; }
  int ComboGetSelection(int control) const override {
    auto it = combos.find(control);
    return it == combos.end() ? -1 : it->second.selection;
  }
  void SetProgressRange(int control, uint32_t maximum) override {
    std::lock_guard<std::mutex> lock(mutex_);
    progressRange[control] = maximum;
  }
  void SetProgressPosition(int control, uint32_t position) override {
    progressPosition[control] = position;
  }
  void SetTimer(int id, unsigned milliseconds) override { timers[id] = milliseconds; }
  void KillTimer(int id) override { timers.erase(id); }
  void PostCommand(int command) override {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back({true, static_cast<unsigned>(command), 0, 0});
  }
  void PostMessage(unsigned message, uintptr_t first, intptr_t second) override {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back({false, message, first, second});
  }
  bool IsOpen() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return !ended;
  }
  void EndDialog(DialogResult dialogResult) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ended = true;
    result = dialogResult;
  }
  void ShowWindow(bool show) override { visible = show; }
  void CentreOverOwner() override { ++centred; }
  void AddTopmostStyle() override { topmost = true; }
  void SetIcons(int iconResource) override { icon = iconResource; }
  bool WaitWhilePumping(const WorkerThread& thread) override {
    ++waits;
    while (!thread.HasEnded()) {
      if (!DispatchOne()) std::this_thread::yield();
    }
    return true;
  }

  // Starts the window as the dialog framework creates it from a template in
  // one language: title, control texts, shown and enabled states.
  void LoadTemplate(int templateId, LanguageSlot slot) {
    template_ = FindDialogTemplate(templateId);
    if (template_ == nullptr) throw std::invalid_argument("no dialog template");
    const int lang = static_cast<int>(slot);
    texts[kTitleControl] = template_->titles[lang];
    visible = (template_->style & kDialogVisible) != 0;
    for (const ControlTemplate& c : template_->controls) {
      if (c.id == kNoControlId) continue;
      texts[c.id] = c.texts[lang];
      shown[c.id] = (c.style & kStyleHidden) == 0;
      enabled[c.id] = (c.style & kStyleDisabled) == 0;
    }
    setTextCount.clear();
  }

  // A click on an automatic radio button of the loaded template: checks it,
  // unchecks the others of its group, then sends the command.
  void ClickRadio(int control) {
    std::vector<int> group;
    bool found = false;
    for (const ControlTemplate& c : template_->controls) {
      if (c.style & kStyleGroup) {
        if (found) break;
        group.clear();
      }
      if (c.kind == ControlKind::RadioButton) group.push_back(c.id);
      if (c.id == control) found = true;
    }
    Click(control, group);
  }

  // The controller that posted messages are dispatched to.
  void Attach(DialogController* controller) { controller_ = controller; }

  // Runs the controller's start, as the dialog framework does.
  void Init() { controller_->OnInit(*this); }

  // Dispatches the oldest posted message to the controller; false when none
  // is queued.
  bool DispatchOne() {
    PostedMessage m;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (queue_.empty()) return false;
      m = queue_.front();
      queue_.pop_front();
    }
    if (controller_ == nullptr) return true;
    if (m.isCommand)
      controller_->OnCommand(*this, static_cast<int>(m.message), 0);
    else
      controller_->OnMessage(*this, m.message, m.first, m.second);
    return true;
  }

  // Dispatches until the queue is empty or the dialog has ended.
  void DispatchAll() {
    while (IsOpen() && DispatchOne()) {
    }
  }

  // A user's click on a button: checks radio buttons as automatic radio
  // buttons do (unchecking the others of `group`), then sends the command.
  void Click(int control, const std::vector<int>& group = {}) {
    for (int other : group) checked[other] = false;
    if (!group.empty()) checked[control] = true;
    controller_->OnCommand(*this, control, kButtonClicked);
  }

  void FireTimer(int id) { controller_->OnTimer(*this, id); }

  size_t PostedCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return queue_.size();
  }
  std::vector<PostedMessage> Posted() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return {queue_.begin(), queue_.end()};
  }

  std::map<int, std::string> texts;
  std::map<int, int> setTextCount;
  std::map<int, bool> shown, enabled, checked;
  std::map<int, FakeCombo> combos;
  std::map<int, uint32_t> progressRange, progressPosition;
  std::map<int, unsigned> timers;
  bool ended = false;
  DialogResult result{};
  bool visible = true;
  bool topmost = false;
  int centred = 0;
  int icon = 0;
  int waits = 0;

 private:
  mutable std::mutex mutex_;
  std::deque<PostedMessage> queue_;
  DialogController* controller_ = nullptr;
  const DialogTemplate* template_ = nullptr;
};

}  // namespace pellumbra::testing
