// A running dialog on the terminal: the state of its controls, made from its
// template in one language, its timers and the messages posted to it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/user_interface.h"
#include "resources/dialog_templates.h"

namespace pellumbra {

struct TerminalControl {
  int id = kNoControlId;
  ControlKind kind = ControlKind::Static;
  bool groupStart = false;
  DialogRect rect{};
  std::string text;
  bool shown = true;
  bool enabled = true;
  bool checked = false;
  std::vector<std::string> items;  // combo box rows
  std::vector<intptr_t> itemData;
  int selection = -1;
  uint32_t range = 0, position = 0;  // progress bar
  size_t firstLine = 0;              // scrolled edit box
};

// How soon the loop must see what woke it: a command or the dialog's end at
// once; a message or a change to draw when the loop next looks anyway, if
// that is soon (the loop decides what soon is).
enum class WakeUrgency { Now, Soon };

class TerminalWindow : public Window {
 public:
  using Clock = std::chrono::steady_clock;

  // wake rouses the loop that runs the dialog; pump handles this thread's
  // pending work once, waiting at most waitMs for it; WaitWhilePumping
  // repeats it.
  TerminalWindow(const DialogTemplate& dialog, LanguageSlot slot, DialogController& controller,
                 std::function<void(WakeUrgency)> wake, std::function<void(int waitMs)> pump);

  std::string GetText(int control) const override;
  void SetText(int control, const std::string& text) override;
  void ShowControl(int control, bool shown) override;
  void EnableControl(int control, bool enabled) override;
  bool IsChecked(int control) const override;
  int ComboAddString(int control, const std::string& text) override;
  void ComboSetItemData(int control, int index, intptr_t data) override;
  void ComboSetSelection(int control, int index) override;
  int ComboGetSelection(int control) const override;
  void SetProgressRange(int control, uint32_t maximum) override;
  void SetProgressPosition(int control, uint32_t position) override;
  void SetTimer(int id, unsigned milliseconds) override;
  void KillTimer(int id) override;
  void PostCommand(int command) override;
  void PostMessage(unsigned message, uintptr_t first, intptr_t second) override;
  bool IsOpen() const override { return open_; }
  void EndDialog(DialogResult result) override;
  void ShowWindow(bool visible) override;
  void CentreOverOwner() override {}
  void AddTopmostStyle() override {}
  void SetIcons(int iconResource) override { (void)iconResource; }
  bool WaitWhilePumping(const WorkerThread& thread) override;

  // A person's acts, as the dialog framework turns them into commands.
  void ClickRadio(TerminalControl& radio);
  void PressButton(int id);
  void SelectRow(TerminalControl& combo, int row);
  // Enter presses the default button; Escape sends the cancel command.
  void PressDefault();
  // The default push button, else OK, as on Windows.
  int DefaultButtonId() const;
  void PressEscape();

  // Handles posted messages and timers that are due; true when any was.
  bool DispatchPending();
  // Whether anything is posted or changed that the loop has not taken yet.
  bool HasPending();
  // Milliseconds until the next timer is due (-1: none).
  int MillisecondsToNextTimer() const;

  const DialogTemplate& dialogTemplate() const { return dialog_; }
  LanguageSlot slot() const { return slot_; }
  DialogResult result() const { return result_; }
  bool visible() const { return visible_; }
  std::vector<TerminalControl>& controls() { return controls_; }
  const std::vector<TerminalControl>& controls() const { return controls_; }
  TerminalControl* Find(int id);
  const TerminalControl* Find(int id) const;
  // Set by every visible change; cleared by whoever draws.
  bool TakeChanged() { return changed_.exchange(false); }
  void MarkChanged();
  // The progress bar is set from the worker thread.
  std::mutex& progressMutex() { return progressMutex_; }

 private:
  struct Posted {
    bool isCommand;
    unsigned message;
    uintptr_t first;
    intptr_t second;
  };
  struct Timer {
    unsigned interval;
    Clock::time_point due;
  };

  void Post(const Posted& posted);

  const DialogTemplate& dialog_;
  const LanguageSlot slot_;
  DialogController& controller_;
  std::function<void(WakeUrgency)> wake_;
  std::function<void(int)> pump_;
  std::string title_;
  std::vector<TerminalControl> controls_;
  std::map<int, Timer> timers_;
  bool visible_;
  std::atomic<bool> open_{true};
  DialogResult result_ = DialogResult::NotShown;
  std::atomic<bool> changed_{true};
  std::mutex postedMutex_;
  std::deque<Posted> posted_;
  std::mutex progressMutex_;
};

}  // namespace pellumbra
