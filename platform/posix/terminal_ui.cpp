#include "platform/posix/terminal_ui.h"

#include <chrono>
#include <string>

#include "platform/std_worker_thread.h"

namespace pellumbra {
namespace {

constexpr uint32_t kButtonMask = 0xF;
constexpr uint32_t kYesNoButtons = 0x4;

// Message texts may end in a line break (system error texts do).
std::string WithoutTrailingBreaks(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

}  // namespace

TerminalUi::TerminalUi(std::FILE* in, std::FILE* out, std::unique_ptr<AnswerScript> script)
    : in_(in), out_(out), script_(std::move(script)) {}

int TerminalUi::RunModal(DialogController& dialog, Window* owner) {
  (void)dialog, (void)owner;
  return -1;  // dialogs are not shown on the terminal yet
}

int TerminalUi::ShowMessageBox(Window* owner, const std::string& text, const std::string& caption,
                               uint32_t flags) {
  (void)owner;
  std::lock_guard<std::mutex> lock(terminal_);
  const bool yesNo = (flags & kButtonMask) == kYesNoButtons;
  std::fprintf(out_, "\n== %s ==\n%s\n%s\n", caption.c_str(), WithoutTrailingBreaks(text).c_str(),
               yesNo ? "[Yes] [No]" : "[OK]");
  std::fflush(out_);
  return AskButtons(yesNo);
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
  for (;;) {
    std::fputs(yesNo ? "Yes or No? [y/n] " : "Press Enter ", out_);
    std::fflush(out_);
    char line[64];
    if (!std::fgets(line, sizeof line, in_)) return yesNo ? kIdNo : kIdOk;
    if (!yesNo) return kIdOk;
    if (line[0] == 'y' || line[0] == 'Y') return kIdYes;
    if (line[0] == 'n' || line[0] == 'N') return kIdNo;
  }
}

std::unique_ptr<WorkerThread> TerminalUi::CreateWorkerThread() {
  return std::make_unique<StdWorkerThread>();
}

void TerminalUi::PostToUiThread(std::function<void()> task) {
  std::lock_guard<std::mutex> lock(tasksMutex_);
  tasks_.push_back(std::move(task));
}

uint32_t TerminalUi::TickCount() {
  using namespace std::chrono;
  return static_cast<uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace pellumbra
