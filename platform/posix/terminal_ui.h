// The POSIX build's user interface on a terminal: message boxes as framed
// text with their buttons, answered by a person or from an answer script.
#pragma once

#include <cstdio>
#include <mutex>
#include <vector>
#include <memory>

#include "platform/posix/answer_script.h"
#include "platform/user_interface.h"

namespace pellumbra {

class TerminalUi : public UserInterface {
 public:
  // Reads answers from script when given, else from in.
  TerminalUi(std::FILE* in, std::FILE* out, std::unique_ptr<AnswerScript> script);

  int RunModal(DialogController& dialog, Window* owner) override;
  Window* ActiveWindow() override { return nullptr; }
  int ShowMessageBox(Window* owner, const std::string& text, const std::string& caption,
                     uint32_t flags) override;
  std::unique_ptr<WorkerThread> CreateWorkerThread() override;
  uint32_t TickCount() override;
  void PostToUiThread(std::function<void()> task) override;

 private:
  int AskButtons(bool yesNo);

  std::FILE* in_;
  std::FILE* out_;
  std::unique_ptr<AnswerScript> script_;
  std::mutex terminal_;  // boxes may come from the worker thread
  std::mutex tasksMutex_;
  std::vector<std::function<void()>> tasks_;  // run by the modal loops
};

}  // namespace pellumbra
