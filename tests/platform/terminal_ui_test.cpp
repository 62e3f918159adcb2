#include "platform/posix/terminal/terminal_ui.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

namespace pellumbra {
namespace {

using namespace std::chrono_literals;
using enum DialogResult;

std::unique_ptr<AnswerScript> Script(std::vector<std::string> lines) {
  return std::make_unique<AnswerScript>(std::move(lines));
}

// A dialog whose behaviour each test gives; by default buttons 1 and 2 end
// it with their id.
struct TestDialog : DialogController {
  explicit TestDialog(int templateId) : id(templateId) {}
  int TemplateId() const override { return id; }
  void OnInit(Window& w) override {
    if (init) init(w);
  }
  void OnCommand(Window& w, int command, int notifyCode) override {
    commands.push_back(command);
    (void)notifyCode;
    if (command_) {
      command_(w, command);
    } else if (command == kIdOk || command == kIdCancel) {
      w.EndDialog(ResultOfButton(command));
    }
  }
  void OnTimer(Window& w, int timer) override {
    if (onTimer) onTimer(w, timer);
  }
  void OnMessage(Window& w, unsigned message, uintptr_t first, intptr_t second) override {
    (void)second;
    if (onMessage) onMessage(w, message, first);
  }

  int id;
  std::vector<int> commands;
  std::function<void(Window&)> init;
  std::function<void(Window&, int)> command_;
  std::function<void(Window&, int)> onTimer;
  std::function<void(Window&, unsigned, uintptr_t)> onMessage;
};

class TerminalUiTest : public ::testing::Test {
 protected:
  std::string Shown() {
    // A memory stream brings buffer_ and size_ up to date only when it is flushed or closed, so
    // reading them without this could miss the latest output.
    std::fflush(out_);
    return std::string(buffer_, size_);
  }
  void TearDown() override {
    // Closing comes first because it still writes to the buffer; the buffer itself belongs to the
    // caller and has to be freed separately.
    std::fclose(out_);
    std::free(buffer_);
  }

  char* buffer_ = nullptr;
  size_t size_ = 0;
  // Declared after buffer_ and size_, whose initialisers would otherwise run later and overwrite
  // what open_memstream has stored in them.
  std::FILE* out_ = open_memstream(&buffer_, &size_);
};

// Keys typed into a pipe, as from a terminal that is not one.
class TypedKeys {
 public:
  // keepOpen: no end of input after the keys, as from a person who waits.
  explicit TypedKeys(const std::string& keys, bool keepOpen = false) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    // All keys are written before anybody reads, so they must fit into the pipe's own buffer or
    // the test would block here.
    EXPECT_EQ(write(fds[1], keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    // With the writing end closed the reader meets the end of input right after the last key. Kept
    // open, it finds no more keys but no end either.
    if (keepOpen)
      writer_ = fds[1];
    else
      close(fds[1]);
    in = fdopen(fds[0], "r");
  }
  // The tests declare the keys before the ui, so the ui is destroyed first and does not outlive
  // the stream it reads.
  ~TypedKeys() {
    std::fclose(in);
    if (writer_ >= 0) close(writer_);
  }
  std::FILE* in;

 private:
  int writer_ = -1;
};

TEST_F(TerminalUiTest, ScriptedAnswersPressTheButtons) {
  TerminalUi ui(stdin, out_, Script({"box ok", "box yes", "box no"}));
  // The line break at the end of the text is not doubled in the output: "Cannot load" is followed
  // directly by the buttons.
  EXPECT_EQ(ui.ShowMessageBox(nullptr, "Cannot load\r\n", "Caption", 0x50010), kIdOk);
  EXPECT_EQ(ui.ShowMessageBox(nullptr, "Cancel?", "Download", 0x50034), kIdYes);
  EXPECT_EQ(ui.ShowMessageBox(nullptr, "Cancel?", "Download", 0x50034), kIdNo);
  EXPECT_EQ(Shown(),
            "\n== Caption ==\nCannot load\n[OK]\n> ok\n"
            "\n== Download ==\nCancel?\n[Yes] [No]\n> yes\n"
            "\n== Download ==\nCancel?\n[Yes] [No]\n> no\n");
}

TEST_F(TerminalUiTest, AnUnscriptedBoxGetsTheSafeAnswer) {
  // The next line of the script is for a dialog, so neither box may use it. The question then gets
  // No and the plain error box OK, and the lack is reported.
  TerminalUi ui(stdin, out_, Script({"dialog 136 press 1"}));
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(ui.ShowMessageBox(nullptr, "Cancel?", "Download", 0x50034), kIdNo);
  EXPECT_EQ(ui.ShowMessageBox(nullptr, "Error", "Caption", 0x50010), kIdOk);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("no answer for this message box"),
            std::string::npos);
}

TEST_F(TerminalUiTest, PersonAnswersBoxesWithKeys) {
  // The x and the ? are no answers and are passed over, y answers the first box and Enter the
  // second. The third finds the input ended and must come back with No instead of waiting.
  TypedKeys keys("x?y\r");
  TerminalUi ui(keys.in, out_, nullptr);
  EXPECT_EQ(ui.ShowMessageBox(nullptr, "Cancel?", "Download", 0x50034), kIdYes);
  EXPECT_EQ(ui.ShowMessageBox(nullptr, "Error", "Caption", 0x50010), kIdOk);
  EXPECT_EQ(ui.ShowMessageBox(nullptr, "Cancel?", "Download", 0x50034), kIdNo);  // input ended
}

TEST_F(TerminalUiTest, BoxesAskInTheirLanguageAndTakeItsLetterForYes) {
  TypedKeys keys("j\r");
  TerminalUi ui(keys.in, out_, nullptr, LanguageSlot::German);
  EXPECT_EQ(ui.ShowMessageBox(nullptr, "Abbrechen?", "Download", 0x50034), kIdYes);
  EXPECT_EQ(ui.ShowMessageBox(nullptr, "Fehler", "Titel", 0x50010), kIdOk);
  EXPECT_EQ(Shown(),
            "\n== Download ==\nAbbrechen?\n[Ja] [Nein]\nJa oder Nein? [j/n] j\n"
            "\n== Titel ==\nFehler\n[OK]\nEingabetaste drücken \n");
}

TEST_F(TerminalUiTest, ADialogWithoutTemplateCannotBeShown) {
  TerminalUi ui(stdin, out_, Script({}));
  TestDialog dialog(999);
  EXPECT_EQ(ui.RunModal(dialog, nullptr), NotShown);
}

TEST_F(TerminalUiTest, ScriptPrintsTheDialogInItsLanguageAndPressesButtons) {
  TerminalUi ui(stdin, out_, Script({"dialog 136 press 2"}), LanguageSlot::German);
  TestDialog dialog(136);
  Window* active = nullptr;
  dialog.init = [&](Window& w) {
    active = ui.ActiveWindow();
    w.SetText(301, "Zeile 1\r\nZeile 2");
  };
  EXPECT_EQ(ui.ActiveWindow(), nullptr);
  EXPECT_EQ(ui.RunModal(dialog, nullptr), Cancel);
  EXPECT_NE(active, nullptr);
  EXPECT_EQ(ui.ActiveWindow(), nullptr);
  EXPECT_EQ(Shown(), "\n== %s-Lizenzvertrag ==\n+" + std::string(77, '-') + "+\n| Zeile 1" +
                         std::string(68, ' ') + " |\n| Zeile 2" + std::string(68, ' ') + " |\n+" +
                         std::string(77, '-') + "+\n<i Ich stimme zu>  [b Abbrechen]\n> press 2\n");
}

TEST_F(TerminalUiTest, ScriptClicksRadiosSelectsRowsAndPressesEnter) {
  TerminalUi ui(stdin, out_, Script({"dialog 107 click 1002 click 1003 select 1004 1 enter"}));
  TestDialog dialog(107);
  dialog.init = [](Window& w) {
    w.ShowControl(1004, true);
    for (const char* row : {"first", "second"}) w.ComboAddString(1004, row);
    w.ComboSetSelection(1004, 0);
  };
  int selection = -2;
  bool pocketPc = true, smartphone = false;
  dialog.command_ = [&](Window& w, int command) {
    if (command != kIdOk) return;
    selection = w.ComboGetSelection(1004);
    pocketPc = w.IsChecked(1002);
    smartphone = w.IsChecked(1003);
    w.EndDialog(Ok);
  };
  EXPECT_EQ(ui.RunModal(dialog, nullptr), Ok);
  EXPECT_EQ(selection, 1);
  EXPECT_FALSE(pocketPc);  // one group: the second click unchecked it
  EXPECT_TRUE(smartphone);
  EXPECT_EQ(dialog.commands, (std::vector<int>{1002, 1003, 1004, 1}));
}

TEST_F(TerminalUiTest, AHiddenDialogIsActedOnOnlyOnceItsTimerShowsIt) {
  TerminalUi ui(stdin, out_, Script({"dialog 102 press 2"}));
  TestDialog dialog(102);
  int timerRuns = 0;
  dialog.init = [](Window& w) { w.SetTimer(4, 30); };
  dialog.onTimer = [&](Window& w, int id) {
    ++timerRuns;
    w.KillTimer(id);
    w.ShowWindow(true);
  };
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ui.RunModal(dialog, nullptr), Cancel);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
  EXPECT_EQ(timerRuns, 1);
  EXPECT_NE(Shown().find("== %s Setup ==\nPlease connect"), std::string::npos) << Shown();
}

TEST_F(TerminalUiTest, TasksPostedFromAnotherThreadRunInTheLoopOfAHiddenDialog) {
  TerminalUi ui(stdin, out_, Script({"dialog 102 wait"}));
  TestDialog dialog(102);
  std::thread notifier;
  dialog.init = [&](Window&) {
    notifier = std::thread([&ui] {
      std::this_thread::sleep_for(10ms);
      ui.PostToUiThread([&ui] { ui.ActiveWindow()->PostCommand(kIdOk); });
    });
  };
  EXPECT_EQ(ui.RunModal(dialog, nullptr), Ok);
  notifier.join();
  EXPECT_EQ(Shown(), "");  // never shown
}

// A download dialog in miniature: a worker posts progress and a completion
// command; the dialog waits for it while pumping.
class WorkerDialog : public TestDialog {
 public:
  WorkerDialog(TerminalUi& ui, int blocks, bool untilClosed) : TestDialog(106) {
    init = [](Window& w) { w.PostCommand(kStart); };
    command_ = [this, &ui, blocks, untilClosed](Window& w, int command) {
      if (command == kStart) {
        worker = ui.CreateWorkerThread();
        worker->Start([&w, blocks, untilClosed] {
          w.SetProgressRange(1005, static_cast<uint32_t>(blocks));
          for (int i = 1; i <= blocks || (untilClosed && w.IsOpen()); ++i) {
            if (i <= blocks) w.PostMessage(kProgress, static_cast<uintptr_t>(i), 0);
            std::this_thread::sleep_for(2ms);
          }
          if (!untilClosed) w.PostCommand(kIdOk);
          return 0;
        });
      } else if (command == kIdOk && worker) {
        w.WaitWhilePumping(*worker);
        w.EndDialog(worker->ExitCode() == 0 ? Ok : Cancel);
      } else if (command == kIdCancel) {
        w.EndDialog(Cancel);
        if (worker) w.WaitWhilePumping(*worker);
      }
    };
    onMessage = [this](Window& w, unsigned message, uintptr_t done) {
      if (message != kProgress) return;
      w.SetProgressPosition(1005, static_cast<uint32_t>(done));
      lastProgress = static_cast<int>(done);
    };
  }
  static constexpr int kStart = 32772;
  static constexpr unsigned kProgress = 1171;
  std::unique_ptr<WorkerThread> worker;
  int lastProgress = 0;
};

TEST_F(TerminalUiTest, ADialogWaitsForItsWorkerWhileHandlingItsMessages) {
  TerminalUi ui(stdin, out_, Script({"dialog 106 wait"}));
  WorkerDialog dialog(ui, 5, false);
  EXPECT_EQ(ui.RunModal(dialog, nullptr), Ok);
  EXPECT_EQ(dialog.lastProgress, 5);
  EXPECT_TRUE(dialog.worker->HasEnded());
  EXPECT_NE(Shown().find("== %s Download =="), std::string::npos);
}

// The loop is woken only by a message that finds the queue empty; a burst
// must still arrive whole and in order before the worker's completion.
TEST_F(TerminalUiTest, ABurstOfMessagesArrivesWholeAndInOrder) {
  constexpr int kBlocks = 20000;
  TerminalUi ui(stdin, out_, Script({"dialog 106 wait"}));
  TestDialog dialog(106);
  std::unique_ptr<WorkerThread> worker;
  int handled = 0;
  bool inOrder = true;
  dialog.init = [&](Window& w) {
    worker = ui.CreateWorkerThread();
    worker->Start([&w] {
      for (int i = 1; i <= kBlocks; ++i)
        w.PostMessage(WorkerDialog::kProgress, static_cast<uintptr_t>(i), 0);
      w.PostCommand(kIdOk);
      return 0;
    });
  };
  dialog.onMessage = [&](Window&, unsigned, uintptr_t block) {
    inOrder = inOrder && static_cast<int>(block) == handled + 1;
    handled = static_cast<int>(block);
  };
  dialog.command_ = [&](Window& w, int command) {
    w.WaitWhilePumping(*worker);
    w.EndDialog(ResultOfButton(command));
  };
  EXPECT_EQ(ui.RunModal(dialog, nullptr), Ok);
  EXPECT_EQ(handled, kBlocks);
  EXPECT_TRUE(inOrder);
}

TEST_F(TerminalUiTest, ScriptCancelsARunningWorkerAfterAWhile) {
  TerminalUi ui(stdin, out_, Script({"dialog 106 after 0.05 press 2"}));
  WorkerDialog dialog(ui, 3, true);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ui.RunModal(dialog, nullptr), Cancel);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
  EXPECT_TRUE(dialog.worker->HasEnded());
}

struct ScriptFaultCase {
  const char* name;
  int templateId;
  std::vector<std::string> script;
  const char* reported;
};

class ScriptFaultTest : public TerminalUiTest,
                        public ::testing::WithParamInterface<ScriptFaultCase> {};

TEST_P(ScriptFaultTest, IsReportedAndCancelsTheDialog) {
  const ScriptFaultCase& c = GetParam();
  TerminalUi ui(stdin, out_, Script(c.script));
  TestDialog dialog(c.templateId);
  dialog.init = [](Window& w) { w.EnableControl(kIdOk, false); };
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(ui.RunModal(dialog, nullptr), Cancel);
  const std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(errors.find(c.reported), std::string::npos) << errors;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ScriptFaultTest,
    ::testing::Values(
        ScriptFaultCase{
            "NoAnswer", 107, {}, "dialog 107: no answer for it (next: (end of script))"},
        ScriptFaultCase{"AnswerForAnotherDialog",
                        136,
                        {"dialog 107 press 1"},
                        "dialog 136: no answer for it (next: dialog 107 press 1)"},
        ScriptFaultCase{"BoxInsteadOfDialog", 136, {"box ok"}, "no answer for it (next: box ok)"},
        ScriptFaultCase{"DisabledButton", 107, {"dialog 107 press 1"}, "the control is disabled"},
        ScriptFaultCase{"HiddenRadio", 107, {"dialog 107 click 1007"}, "the control is hidden"},
        ScriptFaultCase{"NotARadio", 107, {"dialog 107 click 2"}, "the dialog has no such control"},
        ScriptFaultCase{"HiddenList", 107, {"dialog 107 select 1004 0"}, "the control is hidden"},
        ScriptFaultCase{
            "RowOutsideTheList", 105, {"dialog 105 select 1004 3"}, "the list has 0 rows"},
        ScriptFaultCase{"UnknownAction", 107, {"dialog 107 push 1"}, "unknown action \"push\""},
        ScriptFaultCase{"MissingNumber", 107, {"dialog 107 select 1004"}, "\"select\" needs 2"},
        ScriptFaultCase{"NeverCloses", 107, {"dialog 107 wait 0.05"}, "still open at the end of"}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

TEST_F(TerminalUiTest, ActionsLeftWhenTheDialogClosesAreReported) {
  TerminalUi ui(stdin, out_, Script({"dialog 136 press 1 press 2"}));
  TestDialog dialog(136);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(ui.RunModal(dialog, nullptr), Ok);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("closed with 1 before: press 2"),
            std::string::npos);
}

// What is said of a choice that is not there is seen on a terminal (the
// pseudo-terminal tests); here the keys come faster than a redraw.
TEST_F(TerminalUiTest, RowsAreChosenByNumberAndAChoiceThatIsNotThereChangesNothing) {
  TypedKeys keys(
      "9\nx2\x7f"
      "3\no");
  TerminalUi ui(keys.in, out_, nullptr);
  TestDialog dialog(105);
  dialog.init = [](Window& w) {
    for (const char* row : {"first", "second", "third"}) w.ComboAddString(1004, row);
  };
  int selection = -2;
  dialog.command_ = [&](Window& w, int command) {
    if (command != kIdOk) return;
    selection = w.ComboGetSelection(1004);
    w.EndDialog(Ok);
  };
  EXPECT_EQ(ui.RunModal(dialog, nullptr), Ok);
  EXPECT_EQ(selection, 2);
  EXPECT_EQ(dialog.commands, (std::vector<int>{1004, kIdOk}));
}

TEST_F(TerminalUiTest, OkWithNothingChosenSaysWhyWhenTheDialogComesBack) {
  TypedKeys keys("o\x1b");
  TerminalUi ui(keys.in, out_, nullptr, LanguageSlot::German);
  TestDialog first(107), second(107);
  EXPECT_EQ(ui.RunModal(first, nullptr), Ok);
  EXPECT_EQ(Shown().find("Es wurde nichts gewählt"), std::string::npos);
  EXPECT_EQ(ui.RunModal(second, nullptr), Cancel);
  EXPECT_NE(Shown().find("Es wurde nichts gewählt: Wählen Sie Pocket-PC oder Smartphone."),
            std::string::npos)
      << Shown();
}

TEST_F(TerminalUiTest, TheStateADialogEndsInIsDrawnBeforeItCloses) {
  TypedKeys keys("", true);
  TerminalUi ui(keys.in, out_, nullptr);
  TestDialog dialog(106);
  dialog.init = [](Window& w) {
    w.SetProgressRange(1005, 4);
    w.SetProgressPosition(1005, 1);
    w.SetTimer(1, 30);
  };
  dialog.onTimer = [](Window& w, int) {
    w.SetProgressPosition(1005, 4);
    w.EndDialog(Ok);
  };
  EXPECT_EQ(ui.RunModal(dialog, nullptr), Ok);
  EXPECT_NE(Shown().find("] 25%"), std::string::npos) << Shown();
  EXPECT_NE(Shown().find("] 100%"), std::string::npos) << Shown();
}

TEST_F(TerminalUiTest, AHiddenDialogShowsItsTitleAtOnce) {
  TypedKeys keys("", true);
  TerminalUi ui(keys.in, out_, nullptr);
  TestDialog dialog(102);
  dialog.init = [](Window& w) { w.SetTimer(1, 30); };
  dialog.onTimer = [](Window& w, int) { w.EndDialog(Cancel); };
  EXPECT_EQ(ui.RunModal(dialog, nullptr), Cancel);
  EXPECT_EQ(Shown(), "\n== %s Setup ==\n");
}

TEST_F(TerminalUiTest, AScriptedRunPrintsTheProgressAsItMovesOn) {
  TerminalUi ui(stdin, out_, Script({"dialog 106 wait"}));
  TestDialog dialog(106);
  uint32_t done = 0;
  dialog.init = [](Window& w) {
    w.SetProgressRange(1005, 20);
    w.SetTimer(1, 2);
  };
  dialog.onTimer = [&](Window& w, int) {
    w.SetProgressPosition(1005, ++done);
    if (done == 20) w.EndDialog(Ok);
  };
  EXPECT_EQ(ui.RunModal(dialog, nullptr), Ok);
  const std::string shown = Shown();
  for (const char* line : {"] 0%\n", "] 50%\n", "] 100%\n"})
    EXPECT_NE(shown.find(line), std::string::npos) << line << " in " << shown;
  EXPECT_EQ(shown.find("] 55%\n"), std::string::npos) << shown;  // by tens
}

struct KeyCase {
  const char* name;
  const char* keys;
  DialogResult result;
};

class TerminalKeysDialogTest : public TerminalUiTest,
                               public ::testing::WithParamInterface<KeyCase> {};

TEST_P(TerminalKeysDialogTest, KeysChooseAndPress) {
  TypedKeys keys(GetParam().keys);
  TerminalUi ui(keys.in, out_, nullptr);
  TestDialog dialog(136);
  EXPECT_EQ(ui.RunModal(dialog, nullptr), GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(Keys, TerminalKeysDialogTest,
                         ::testing::Values(KeyCase{"EnterPressesTheDefault", "\r", Ok},
                                           KeyCase{"EscapeCancels", "\x1b", Cancel},
                                           KeyCase{"LetterPressesItsButton", "c", Cancel},
                                           KeyCase{"CapitalLetterToo", "I", Ok},
                                           KeyCase{"UnknownLetterIsNoChoice", "x\r", Ok},
                                           KeyCase{"ANumberWithoutRowsIsNoChoice", "1\n\x1b",
                                                   Cancel},
                                           KeyCase{"TabAndSpace", "\t\t ", Cancel},
                                           KeyCase{"LetterOnALineOfItsOwn", "c\n", Cancel},
                                           KeyCase{"EndOfInputCancels", "", Cancel}),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

struct EndedInputBoxCase {
  const char* name;
  uint32_t flags;
  int answer;
};

class BoxAfterTheInputEndedTest : public TerminalUiTest,
                                  public ::testing::WithParamInterface<EndedInputBoxCase> {};

// A box from the worker while its dialog's loop goes on after the input has
// ended (as a download's error box after the dialog was cancelled by it):
// the loop takes the wake-ups meant for the box, which must not wait for one.
TEST_P(BoxAfterTheInputEndedTest, TakesItsCancelAnswerAtOnce) {
  TypedKeys keys("");
  TerminalUi ui(keys.in, out_, nullptr);
  TestDialog dialog(106);
  std::unique_ptr<WorkerThread> worker;
  std::atomic<bool> cancelled{false};
  std::atomic<int> answer{0};
  dialog.init = [&](Window& w) {
    worker = ui.CreateWorkerThread();
    worker->Start([&] {
      while (!cancelled) std::this_thread::sleep_for(1ms);
      answer = ui.ShowMessageBox(nullptr, "Download failed.", "Vantrel Download Error",
                                 GetParam().flags);
      w.PostCommand(kIdOk);
      return 0;
    });
  };
  dialog.command_ = [&](Window& w, int command) {
    if (command == kIdCancel) cancelled = true;  // by the input's end; the worker goes on
    if (command != kIdOk) return;
    w.WaitWhilePumping(*worker);
    w.EndDialog(Ok);
  };
  EXPECT_EQ(ui.RunModal(dialog, nullptr), Ok);
  EXPECT_EQ(answer, GetParam().answer);
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, BoxAfterTheInputEndedTest,
    ::testing::Values(EndedInputBoxCase{"ErrorBoxIsAcknowledged", 0x50010, kIdOk},
                      EndedInputBoxCase{"QuestionIsAnsweredNo", 0x50034, kIdNo}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

}  // namespace
}  // namespace pellumbra
