// The POSIX build's user interface on a terminal: dialogs drawn from their
// templates and message boxes as framed boxes through ncurses, answered by a
// person at the keyboard; printed as text where there is no terminal that
// can show them (a pipe, a dumb terminal) or for an answer script.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/posix/terminal/answer_script.h"
#include "platform/posix/terminal/curses_terminal.h"
#include "platform/posix/terminal/terminal_keys.h"
#include "platform/posix/terminal/terminal_window.h"
#include "platform/user_interface.h"
#include "resources/resource_data.h"

namespace pellumbra {

class ModalSession;

class TerminalUi : public UserInterface {
 public:
  // Reads answers from script when given, else keys from in. Dialogs are made
  // from their templates in the language slot.
  TerminalUi(std::FILE* in, std::FILE* out, std::unique_ptr<AnswerScript> script,
             LanguageSlot slot = LanguageSlot::English);
  ~TerminalUi() override;

  DialogResult RunModal(DialogController& dialog, Window* owner) override;
  Window* ActiveWindow() override;
  int ShowMessageBox(Window* owner, const std::string& text, const std::string& caption,
                     uint32_t flags) override;
  std::unique_ptr<WorkerThread> CreateWorkerThread() override;
  uint32_t TickCount() override;
  void PostToUiThread(std::function<void()> task) override;

 private:
  friend class ModalSession;

  int AskButtons(bool yesNo, const std::vector<ScreenLine>& box);
  // The box's lines as painted on the terminal.
  std::vector<ScreenLine> BoxLines(const std::string& text, const std::string& caption,
                                   bool yesNo) const;
  // Gives the terminal back once no dialog or box is shown.
  void LeaveWhenIdle();
  // Says once, on a terminal that cannot show dialogs, that they come as text.
  void NotePlainTerminal();
  // One round of the modal loops: posted tasks, every running dialog's
  // posted messages and due timers, a redraw, then a wait of at most waitMs
  // for a key (passed to session when given) or a wake-up.
  void Pump(int waitMs, ModalSession* session);
  void RunTasks();
  void Draw(ModalSession& session);
  void Paint(ModalSession& session);
  void Print(ModalSession& session);
  // An answer script's run: a line whenever the progress bar has moved on.
  void PrintProgress(ModalSession& session);
  // Announces that the loop waits at most waitMs; 0 when something came
  // meanwhile.
  int WaitFor(int waitMs);
  void Wake(WakeUrgency urgency);

  std::FILE* out_;
  std::unique_ptr<AnswerScript> script_;
  LanguageSlot slot_;
  TerminalKeys keys_;
  std::unique_ptr<CursesTerminal> curses_;  // none where dialogs are printed
  bool plainTerminal_;                      // a terminal, but one that cannot show dialogs
  bool plainNoted_ = false;
  // A dialog ended with OK while a group of its radio buttons had no choice:
  // the notice its next showing starts with.
  int unansweredTemplate_ = 0;
  std::string unansweredNotice_;
  std::mutex terminal_;  // boxes may come from the worker thread
  std::atomic<int> boxesWaiting_{0};
  std::atomic<bool> boxShown_{false};
  std::mutex tasksMutex_;
  std::vector<std::function<void()>> tasks_;  // run by the modal loops
  std::vector<ModalSession*> sessions_;       // innermost last
  // When the loop looks for work next (steady clock), so that a message
  // due by then need not wake it.
  std::atomic<int64_t> lookByNs_{0};
};

}  // namespace pellumbra
