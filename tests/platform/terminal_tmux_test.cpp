// Drives the terminal front end as a person does: the dialog program runs
// in a tmux pane (a real pseudo-terminal with a terminal of its own), keys
// are sent to it and the screen tmux shows is read back. Every session has
// a socket of its own, so tests of other checkouts on the machine never
// meet it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/shell_command.h"
#include "support/temp_folder.h"
#include "tools/download-server/download_server.h"

namespace pellumbra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kDriver = PELLUMBRA_BINARY_DIR "/tests/platform/terminal_dialog_driver";
constexpr auto kPatience = 10s;

using testing::ShellQuote;

// What a command printed on its standard output.
std::string Output(const std::string& command) { return testing::RunShell(command).out; }

struct Terminal {
  int columns = 80, rows = 24;
  const char* locale = "en_US.UTF-8";
  const char* term = "screen";
  bool noColour = false;
};

class TmuxPane {
 public:
  // Runs the words in a pane of a terminal of that size; the pane stays
  // after the program ends so that its last screen can be read.
  TmuxPane(const Terminal& terminal, const std::vector<std::string>& words) {
    static std::atomic<int> count{0};
    socket_ = "pellumbra-test-" + std::to_string(getpid()) + "-" + std::to_string(count++);
    std::string command = "env -i PATH=/usr/bin:/bin HOME=/tmp TERM=" + std::string(terminal.term) +
                          " LANG=" + terminal.locale + (terminal.noColour ? " NO_COLOR=1" : "");
    for (const std::string& word : words) command += " " + ShellQuote(word);
    command += "; echo; echo exit=$?; sleep 600";
    Tmux("-f /dev/null new-session -d -x " + std::to_string(terminal.columns) + " -y " +
         std::to_string(terminal.rows) + " " + ShellQuote(command));
  }
  ~TmuxPane() {
    const std::string socket = Tell("#{socket_path}");
    Tmux("kill-server");
    // The server leaves its socket behind.
    std::error_code ignored;
    if (!socket.empty()) fs::remove(socket.substr(0, socket.size() - 1), ignored);
  }

  // withHistory: also the lines scrolled off the top.
  std::string Screen(bool withAttributes = false, bool withHistory = false) {
    return Tmux(std::string("capture-pane -p") + (withAttributes ? " -e" : "") +
                (withHistory ? " -S -" : "") + " -t 0");
  }
  std::vector<std::string> Lines() {
    std::vector<std::string> lines;
    std::istringstream in(Screen());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
  }
  // Reads the screen until text is on it; false after the patience is out.
  bool WaitFor(const std::string& text, bool withHistory = false) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (Screen(false, withHistory).find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(50ms);
    }
    return true;
  }
  // The program showed its result and ended well (a sanitizer's report
  // would change its exit code).
  bool Ended(const std::string& result) { return WaitFor(result) && WaitFor("exit=0"); }
  bool WaitUntilGone(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (Screen().find(text) != std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(50ms);
    }
    return true;
  }
  // tmux's key names (Enter, Escape, Tab, BTab, Down, NPage, C-z) or text.
  void Keys(const std::string& keys) { Tmux("send-keys -t 0 " + keys); }
  void Type(const std::string& text) { Tmux("send-keys -t 0 -l " + ShellQuote(text)); }
  void Resize(int columns, int rows) {
    Tmux("resize-window -t 0 -x " + std::to_string(columns) + " -y " + std::to_string(rows));
  }
  std::string Tell(const std::string& format) {
    return Tmux("display-message -p -t 0 " + ShellQuote(format));
  }

 private:
  std::string Tmux(const std::string& arguments) {
    return Output("tmux -L " + socket_ + " " + arguments + " 2>/dev/null");
  }
  std::string socket_;
};

// Every line fits the terminal and the title is on top.
void ExpectFitted(TmuxPane& pane, const Terminal& terminal, const std::string& title) {
  const std::vector<std::string> lines = pane.Lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines[0].find(title), std::string::npos) << pane.Screen();
  EXPECT_LE(lines.size(), static_cast<size_t>(terminal.rows));
}

struct SizeCase {
  const char* name;
  Terminal terminal;
  const char* licenceTitle;
  const char* buttons;
  const char* enterCancel;
  const char* deviceQuestionEnd;
};

class TerminalSizeTest : public ::testing::TestWithParam<SizeCase> {};

// At every size and in every language the licence keeps its title while its
// text scrolls, and the mark moved to Cancel makes Enter cancel, as the hint says.
TEST_P(TerminalSizeTest, TheLicenceScrollsUnderItsTitleAndEnterPressesTheMarkedButton) {
  const SizeCase& c = GetParam();
  TmuxPane pane(c.terminal, {kDriver, "licence"});
  ASSERT_TRUE(pane.WaitFor(c.buttons)) << pane.Screen();
  ExpectFitted(pane, c.terminal, c.licenceTitle);
  EXPECT_EQ(pane.Screen().find("number"), std::string::npos);  // nothing has a number
  pane.Keys("NPage NPage End");
  ASSERT_TRUE(pane.WaitFor(c.buttons)) << pane.Screen();
  ExpectFitted(pane, c.terminal, c.licenceTitle);
  pane.Keys("BTab");  // back from nothing: the last choice, Cancel
  ASSERT_TRUE(pane.WaitFor(c.enterCancel)) << pane.Screen();
  pane.Keys("Enter");
  EXPECT_TRUE(pane.Ended("result=2")) << pane.Screen();
}

TEST_P(TerminalSizeTest, TheDeviceTypeKeepsItsQuestionAndEveryChoice) {
  const SizeCase& c = GetParam();
  TmuxPane pane(c.terminal, {kDriver, "device-type"});
  ASSERT_TRUE(pane.WaitFor(c.deviceQuestionEnd)) << pane.Screen();
  pane.Keys("p");  // Pocket PC: the processors appear
  ASSERT_TRUE(pane.WaitFor("SH3")) << pane.Screen();
  for (const char* kept : {c.deviceQuestionEnd, "p (*) Pocket", "s ( ) Smartphone", "a ( ) ARM",
                           "m ( ) MIPS", "h ( ) SH3"})
    EXPECT_NE(pane.Screen().find(kept), std::string::npos) << kept << " in\n" << pane.Screen();
  ExpectFitted(pane, c.terminal, "== ");
  pane.Keys("o");  // OK is disabled until a processor is chosen
  EXPECT_TRUE(pane.WaitFor("OK")) << pane.Screen();
  pane.Keys("m");
  ASSERT_TRUE(pane.WaitFor("m (*) MIPS")) << pane.Screen();
  pane.Keys("Enter");
  EXPECT_TRUE(pane.Ended("result=1 platform=0 architecture=1")) << pane.Screen();
}

INSTANTIATE_TEST_SUITE_P(Terminals, TerminalSizeTest,
                         ::testing::Values(SizeCase{"English100x32",
                                                    {100, 32, "en_US.UTF-8"},
                                                    "== Pellumbra(TM) License Agreement ==",
                                                    "[i I Accept]  [c Cancel]",
                                                    "Enter: Cancel",
                                                    "you have connected."},
                                           SizeCase{"German80x24",
                                                    {80, 24, "de_DE.UTF-8"},
                                                    "== Pellumbra(TM)-Lizenzvertrag ==",
                                                    "[i Ich stimme zu]  [b Abbrechen]",
                                                    "Eingabe: Abbrechen",
                                                    "verbunden haben."},
                                           SizeCase{"French40x12",
                                                    {40, 12, "fr_FR.UTF-8"},
                                                    "Contrat de licence de Pellumbra(TM)",
                                                    "[j J'accepte]  [n Annuler]",
                                                    "Entrée : Annuler",
                                                    "ci-dessous."},
                                           SizeCase{"English40x12",
                                                    {40, 12, "en_US.UTF-8"},
                                                    "== Pellumbra(TM) License Agreement ==",
                                                    "[i I Accept]  [c Cancel]",
                                                    "Enter: Cancel",
                                                    "you have connected."},
                                           SizeCase{"German40x12",
                                                    {40, 12, "de_DE.UTF-8"},
                                                    "== Pellumbra(TM)-Lizenzvertrag ==",
                                                    "[i Ich stimme zu]  [b Abbrechen]",
                                                    "Eingabe: Abbrechen",
                                                    "verbunden haben."},
                                           SizeCase{"French100x32",
                                                    {100, 32, "fr_FR.UTF-8"},
                                                    "== Contrat de licence de Pellumbra(TM) ==",
                                                    "[j J'accepte]  [n Annuler]",
                                                    "Entrée : Annuler",
                                                    "ci-dessous."}),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

TEST(TerminalTmuxTest, ADisabledButtonsKeySaysSoAndTabMovesTheMark) {
  TmuxPane pane({}, {kDriver, "device-type"});
  ASSERT_TRUE(pane.WaitFor("[c Cancel]")) << pane.Screen();
  pane.Keys("p");
  ASSERT_TRUE(pane.WaitFor("(o OK)")) << pane.Screen();
  pane.Keys("o");
  EXPECT_TRUE(pane.WaitFor("OK is not available now.")) << pane.Screen();
  pane.Keys("x");
  EXPECT_TRUE(pane.WaitFor("There is no choice x.")) << pane.Screen();
  EXPECT_EQ(pane.Screen().find("Enter:"), std::string::npos)
      << pane.Screen();  // Enter does nothing now
  pane.Keys("BTab");
  ASSERT_TRUE(pane.WaitFor(">[c Cancel]")) << pane.Screen();
  EXPECT_TRUE(pane.WaitFor("Enter: Cancel; Esc: Cancel")) << pane.Screen();
  pane.Keys("Enter");
  EXPECT_TRUE(pane.Ended("result=2")) << pane.Screen();
}

TEST(TerminalTmuxTest, BelowTheSmallestSizeOneLineAsksForALargerTerminal) {
  TmuxPane pane({39, 12, "de_DE.UTF-8"}, {kDriver, "licence"});
  ASSERT_TRUE(pane.WaitFor("zu klein")) << pane.Screen();
  EXPECT_EQ(pane.Screen().find("Lizenzvertrag"), std::string::npos) << pane.Screen();
  pane.Keys("i");  // not taken unseen
  pane.Resize(40, 12);
  ASSERT_TRUE(pane.WaitFor("[i Ich stimme zu]")) << pane.Screen();
  EXPECT_EQ(pane.Screen().find("zu klein"), std::string::npos) << pane.Screen();
  pane.Keys("Escape");
  EXPECT_TRUE(pane.Ended("result=2")) << pane.Screen();
}

TEST(TerminalTmuxTest, EscapeIsNamedWhereNoButtonCancels) {
  TmuxPane pane({}, {kDriver, "model"});
  ASSERT_TRUE(pane.WaitFor("Esc: cancel")) << pane.Screen();
  pane.Keys("Escape");
  EXPECT_TRUE(pane.Ended("result=2")) << pane.Screen();
}

// Colours where the terminal has them and NO_COLOR is not set; the button
// Enter presses is in reverse video either way.
TEST(TerminalTmuxTest, ColoursOnlyWithoutNoColor) {
  for (bool noColour : {false, true}) {
    Terminal terminal;
    terminal.noColour = noColour;
    TmuxPane pane(terminal, {kDriver, "licence"});
    ASSERT_TRUE(pane.WaitFor("[i I Accept]")) << pane.Screen();
    const std::string shown = pane.Screen(true);
    EXPECT_EQ(shown.find("44m") != std::string::npos, !noColour) << shown;  // the title bar
    EXPECT_NE(shown.find("\x1b[7m[i I Accept]"), std::string::npos) << shown;
    pane.Keys("i");
    EXPECT_TRUE(pane.Ended("result=1")) << pane.Screen();
  }
}

TEST(TerminalTmuxTest, ADumbTerminalGetsTheDialogAsPlainText) {
  Terminal terminal;
  terminal.term = "dumb";
  TmuxPane pane(terminal, {kDriver, "licence"});
  ASSERT_TRUE(pane.WaitFor("<i I Accept>  [c Cancel]")) << pane.Screen();
  EXPECT_TRUE(pane.WaitFor("This terminal (TERM=dumb) cannot show dialogs", true))
      << pane.Screen(false, true);
  EXPECT_TRUE(pane.WaitFor("one copy of Pellumbra(TM)", true))
      << pane.Screen(false, true);  // the licence, whole
  EXPECT_EQ(pane.Screen(true, true).find("\x1b["), std::string::npos) << pane.Screen(true);
  pane.Type("i");
  pane.Keys("Enter");
  EXPECT_TRUE(pane.Ended("result=1")) << pane.Screen();
}

// In a shell with job control: Ctrl-Z gives the terminal back to the shell,
// fg brings the dialog back with its keys working, and the screen before the
// run is there again after it, with nothing left in the scrollback.
TEST(TerminalTmuxTest, SuspendedAndResumedAndTheShellsScreenKept) {
  TmuxPane pane({}, {"bash", "--norc", "--noprofile", "-i"});
  pane.Type("PS1='$ '; echo before the run; " + std::string(kDriver) + " licence");
  pane.Keys("Enter");
  ASSERT_TRUE(pane.WaitFor("[i I Accept]")) << pane.Screen();
  pane.Keys("C-z");
  ASSERT_TRUE(pane.WaitFor("Stopped")) << pane.Screen();
  EXPECT_NE(pane.Screen().find("before the run"), std::string::npos) << pane.Screen();
  pane.Type("fg");
  pane.Keys("Enter");
  ASSERT_TRUE(pane.WaitFor("[i I Accept]")) << pane.Screen();
  pane.Keys("Down");  // a key, not an echo
  ASSERT_TRUE(pane.WaitFor("lines 2-")) << pane.Screen();
  EXPECT_EQ(pane.Screen().find("^["), std::string::npos) << pane.Screen();
  pane.Keys("Escape");
  ASSERT_TRUE(pane.WaitFor("result=2")) << pane.Screen();
  EXPECT_NE(pane.Screen().find("before the run"), std::string::npos) << pane.Screen();
  EXPECT_EQ(pane.Screen().find("License Agreement"), std::string::npos) << pane.Screen();
  EXPECT_EQ(pane.Tell("#{history_size}"), "0\n");
}

TEST(TerminalTmuxTest, KeysTypedBeforeADialogAppearsAreDropped) {
  TmuxPane pane({}, {kDriver, "late-licence"});
  pane.Type("c");  // would cancel the licence
  ASSERT_TRUE(pane.WaitFor("[i I Accept]")) << pane.Screen();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(pane.Screen().find("result="), std::string::npos) << pane.Screen();
  pane.Keys("Enter");
  EXPECT_TRUE(pane.Ended("result=1")) << pane.Screen();
}

// The download dialog against a slow local server: resized while it runs,
// it is laid out again; its cancel question is a box whose text wraps at words.
class TerminalDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(tree_.Path("package.cab"), std::ios::binary) << std::string(kSize, 'x');
    ASSERT_TRUE(server_.Start(0));
    server_.SetRate(kRate);
  }
  std::string Url() const {
    return "http://127.0.0.1:" + std::to_string(server_.port()) + "/package.cab";
  }

  static constexpr size_t kSize = 2 * 1024 * 1024;
  static constexpr size_t kRate = 128 * 1024;  // 16 s in all: time to act while it runs
  testing::TempFolder tree_;
  DownloadServer server_{tree_.path()};
};

TEST_F(TerminalDownloadTest, AResizeWhileItRunsLaysItOutAgain) {
  const Terminal terminal{100, 32, "en_US.UTF-8"};
  TmuxPane pane(terminal, {kDriver, "download", Url(), tree_.Path("got.cab")});
  ASSERT_TRUE(pane.WaitFor("Time left")) << pane.Screen();
  for (auto [columns, rows] : {std::pair{40, 12}, std::pair{80, 24}}) {
    pane.Resize(columns, rows);
    // The bar drawn for the new width: 12 columns narrower, then the share.
    auto laidOut = [&, columns = columns] {
      const std::vector<std::string> lines = pane.Lines();
      return !lines.empty() && lines[0].find("Download ==") != std::string::npos &&
             std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
               return l.rfind("  [", 0) == 0 && l.size() >= static_cast<size_t>(columns) - 10 &&
                      l.size() < static_cast<size_t>(columns) && l.back() == '%';
             });
    };
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!laidOut() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(laidOut()) << columns << "x" << rows << ":\n" << pane.Screen();
    EXPECT_NE(pane.Screen().find("[c Cancel]"), std::string::npos) << pane.Screen();
  }
  pane.Keys("Escape");
  ASSERT_TRUE(pane.WaitFor("[Yes] [No]")) << pane.Screen();
  pane.Keys("y");
  EXPECT_TRUE(pane.Ended("result=2")) << pane.Screen();
  // Its redraws went to the terminal's own screen, none to the scrollback.
  EXPECT_EQ(pane.Tell("#{history_size}"), "0\n");
}

TEST_F(TerminalDownloadTest, SuspendedWhileItRunsItGoesOnAfterFg) {
  TmuxPane pane({}, {"bash", "--norc", "--noprofile", "-i"});
  pane.Type("PS1='$ '; " + std::string(kDriver) + " download " + Url() + " " +
            tree_.Path("got.cab"));
  pane.Keys("Enter");
  ASSERT_TRUE(pane.WaitFor("Time left")) << pane.Screen();
  pane.Keys("C-z");
  ASSERT_TRUE(pane.WaitFor("Stopped")) << pane.Screen();
  pane.Type("fg");
  pane.Keys("Enter");
  ASSERT_TRUE(pane.WaitFor("Time left")) << pane.Screen();
  pane.Keys("c");
  ASSERT_TRUE(pane.WaitFor("[Yes] [No]")) << pane.Screen();
  pane.Keys("n");  // the download goes on
  ASSERT_TRUE(pane.WaitUntilGone("[Yes] [No]")) << pane.Screen();
  pane.Keys("Escape");
  ASSERT_TRUE(pane.WaitFor("[Yes] [No]")) << pane.Screen();
  pane.Keys("y");
  EXPECT_TRUE(pane.WaitFor("result=2")) << pane.Screen();
}

TEST_F(TerminalDownloadTest, TheCancelQuestionWrapsAtWordsInASmallTerminal) {
  const Terminal terminal{40, 12, "de_DE.UTF-8"};
  TmuxPane pane(terminal, {kDriver, "download", Url(), tree_.Path("got.cab")});
  ASSERT_TRUE(pane.WaitFor("[b Abbrechen]")) << pane.Screen();
  pane.Keys("b");
  ASSERT_TRUE(pane.WaitFor("[Ja] [Nein]")) << pane.Screen();
  EXPECT_NE(pane.Screen().find("durchgeführt"), std::string::npos) << pane.Screen();
  const std::string shown = pane.Screen();
  EXPECT_EQ(shown.find("durchgef\n"), std::string::npos) << shown;
  pane.Keys("j");
  EXPECT_TRUE(pane.Ended("result=2")) << pane.Screen();
}

// Without a person (the input ends at once) the dialog is cancelled, but its
// Cancel asks first, and the question gets the safe answer: No, so the
// download goes on to its end.
TEST_F(TerminalDownloadTest, WhenTheInputEndsTheDownloadStillGoesOnToItsEnd) {
  server_.SetRate(kSize);  // a second: the question comes while it runs
  const std::string out = Output(std::string(kDriver) + " download " + Url() + " " +
                                 tree_.Path("got.cab") + " </dev/null 2>&1");
  EXPECT_NE(out.find("The input has ended; cancelling the dialog."), std::string::npos) << out;
  EXPECT_NE(out.find("[Yes] [No]"), std::string::npos) << out;
  EXPECT_NE(out.find("result=1"), std::string::npos) << out;
  EXPECT_EQ(fs::file_size(tree_.Path("got.cab")), kSize);
}

}  // namespace
}  // namespace pellumbra
