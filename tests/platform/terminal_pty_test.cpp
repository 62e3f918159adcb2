// Drives the terminal front end as a person does: the dialog program runs on
// a pseudo-terminal, keys are typed into it and the screen is read back.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/temp_folder.h"

namespace pellumbra {
namespace {

constexpr const char* kDriver = PELLUMBRA_BINARY_DIR "/tests/platform/terminal_dialog_driver";
// The limit for one WaitFor call, not for a whole test.
constexpr auto kPatience = std::chrono::seconds(10);

// Owns one driver process and the master side of its terminal. Tests alternate WaitFor and Type,
// so that keys are sent only after the screen that should take them has appeared, and finish with
// ExitCode.
class PtyDialog {
 public:
  // noColour: NO_COLOR set, as by a user who wants no colours.
  PtyDialog(const char* dialog, const char* locale, const char* modelFile = nullptr,
            const char* codePage = nullptr, bool noColour = false) {
    // A fixed size keeps line breaks and page lengths independent of the terminal the tests are
    // started from.
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 80;
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    // In the child, forkpty has already made the new terminal its standard input, output and
    // error.
    if (pid_ == 0) {
      setenv("LANG", locale, 1);
      unsetenv("LC_ALL");
      unsetenv("LC_MESSAGES");
      setenv("TERM", "xterm", 1);
      if (noColour)
        setenv("NO_COLOR", "1", 1);
      else
        unsetenv("NO_COLOR");
      if (codePage) setenv("PELLUMBRA_CODE_PAGE", codePage, 1);
      // A null modelFile ends the argument list early, so the driver sees only the dialog's name;
      // otherwise the file follows as its second argument.
      execl(kDriver, kDriver, dialog, modelFile, static_cast<char*>(nullptr));
      // Reached only when execl failed. _exit leaves at once, without running the exit handlers
      // copied from the test program.
      _exit(127);
    }
  }
  ~PtyDialog() {
    // Once ExitCode has reaped the child, its number may belong to another process and must not be
    // signalled.
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }

  bool started() const { return pid_ > 0; }

  // Reads the screen until text appears; false after the patience is out.
  bool WaitFor(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    // Looks only behind the previous match, so text from an earlier screen that was already waited
    // for does not count again.
    while (screen_.find(text, searched_) == std::string::npos) {
      const auto left = deadline - std::chrono::steady_clock::now();
      if (left <= std::chrono::seconds(0)) return false;
      pollfd fd{master_, POLLIN, 0};
      // Sleeps for at most the time that is left; a timeout or an interruption goes back to the
      // deadline check.
      if (poll(&fd, 1, static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(left).count())) <= 0)
        continue;
      char buffer[4096];
      ssize_t n = read(master_, buffer, sizeof buffer);
      // On Linux reading the master fails once the other side is closed, so a driver that has
      // ended stops the wait before the patience is out.
      if (n <= 0) return screen_.find(text, searched_) != std::string::npos;
      screen_.append(buffer, static_cast<size_t>(n));
    }
    searched_ = screen_.find(text, searched_) + text.size();
    return true;
  }

  void Type(const std::string& keys) {
    // A failing ASSERT leaves only this method; the test that called it goes on.
    ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  int ExitCode() {
    int status = 0;
    // Blocks until the driver ends, so call it once the dialog has been closed, as after its
    // result line, and only once.
    waitpid(pid_, &status, 0);
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  const std::string& screen() const { return screen_; }

 private:
  int master_ = -1;
  pid_t pid_ = -1;
  bool reaped_ = false;
  std::string screen_;
  size_t searched_ = 0;
};

TEST(TerminalPtyTest, LicenceAcceptedWithEnterAfterScrollingWithTheArrows) {
  PtyDialog pty("licence", "en_US.UTF-8");
  ASSERT_TRUE(pty.started());
  ASSERT_TRUE(pty.WaitFor("== Pellumbra(TM) License Agreement ==")) << pty.screen();
  ASSERT_TRUE(pty.WaitFor("Enter: I Accept; Esc: Cancel")) << pty.screen();
  EXPECT_NE(pty.screen().find("one copy of Pellumbra(TM) on each"), std::string::npos);
  EXPECT_NE(pty.screen().find("\x1b[7m[i I Accept]"), std::string::npos);  // the default
  EXPECT_NE(pty.screen().find("\x1b[36m"), std::string::npos);              // coloured hints
  EXPECT_NE(pty.screen().find("| END-USER LICENCE AGREEMENT"), std::string::npos);
  pty.Type("\x1b[B");  // Down scrolls the text by a line
  ASSERT_TRUE(pty.WaitFor("lines 2-")) << pty.screen();
  pty.Type("\x1b[6~");  // Page Down
  ASSERT_TRUE(pty.WaitFor("Enter: I Accept")) << pty.screen();
  pty.Type("\r");
  EXPECT_TRUE(pty.WaitFor("result=1")) << pty.screen();
  EXPECT_EQ(pty.ExitCode(), 0);
}

TEST(TerminalPtyTest, LicenceDeclinedWithEscapeInGermanWithoutColours) {
  // NO_COLOR takes away the coloured hints, but the default button must still be shown in inverse
  // video.
  PtyDialog pty("licence", "de_DE.UTF-8", nullptr, nullptr, true);
  ASSERT_TRUE(pty.started());
  ASSERT_TRUE(pty.WaitFor("== Pellumbra(TM)-Lizenzvertrag ==")) << pty.screen();
  ASSERT_TRUE(pty.WaitFor("[a Abbrechen]")) << pty.screen();
  ASSERT_TRUE(pty.WaitFor("Eingabe: Ich stimme zu; Esc: Abbrechen")) << pty.screen();
  EXPECT_EQ(pty.screen().find("\x1b[36m"), std::string::npos);
  EXPECT_NE(pty.screen().find("\x1b[7m[i Ich stimme zu]"), std::string::npos);
  // Escape is also the first byte of the arrow keys' sequences; on its own it must be taken as the
  // key.
  pty.Type("\x1b");
  EXPECT_TRUE(pty.WaitFor("result=2")) << pty.screen();
  EXPECT_EQ(pty.ExitCode(), 0);
}

TEST(TerminalPtyTest, LicenceDeclinedByLetterInFrench) {
  PtyDialog pty("licence", "fr_FR.UTF-8");
  ASSERT_TRUE(pty.started());
  ASSERT_TRUE(pty.WaitFor("[a Annuler]")) << pty.screen();
  ASSERT_TRUE(pty.WaitFor("Touches : la lettre d’un choix")) << pty.screen();
  pty.Type("a");
  EXPECT_TRUE(pty.WaitFor("result=2")) << pty.screen();
  EXPECT_EQ(pty.ExitCode(), 0);
}

TEST(TerminalPtyTest, DeviceTypeAnsweredPocketPcMipsWithKeysThatStayWithTheirControls) {
  PtyDialog pty("device-type", "en_US.UTF-8");
  ASSERT_TRUE(pty.started());
  ASSERT_TRUE(pty.WaitFor("Pellumbra(TM) Setup was unable to determine")) << pty.screen();
  ASSERT_TRUE(pty.WaitFor("[c Cancel]")) << pty.screen();
  // A number is complete only with Enter. Neither this nor the x below may choose anything or
  // close the dialog.
  pty.Type("9\r");
  ASSERT_TRUE(pty.WaitFor("There is no choice 9.")) << pty.screen();
  pty.Type("x");
  ASSERT_TRUE(pty.WaitFor("There is no choice x.")) << pty.screen();
  pty.Type("\x1b[B ");  // Down to Pocket PC, Space
  ASSERT_TRUE(pty.WaitFor("(*) Pocket PC")) << pty.screen();
  ASSERT_TRUE(pty.WaitFor("(OK)")) << pty.screen();  // disabled until a processor is chosen
  ASSERT_TRUE(pty.WaitFor("[c Cancel]")) << pty.screen();
  // The letter m chooses MIPS. After that OK changes from the disabled form in round brackets to
  // one with a letter, and can be pressed.
  pty.Type("m");
  ASSERT_TRUE(pty.WaitFor("(*) MIPS")) << pty.screen();
  ASSERT_TRUE(pty.WaitFor("[o OK]")) << pty.screen();
  pty.Type("o");
  EXPECT_TRUE(pty.WaitFor("result=1 platform=0 architecture=1")) << pty.screen();
  EXPECT_EQ(pty.ExitCode(), 0);
}

}  // namespace
}  // namespace pellumbra
