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
constexpr auto kPatience = std::chrono::seconds(10);

class PtyDialog {
 public:
  PtyDialog(const char* dialog, const char* locale, const char* modelFile = nullptr,
            const char* codePage = nullptr) {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 80;
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      setenv("LANG", locale, 1);
      unsetenv("LC_ALL");
      unsetenv("LC_MESSAGES");
      if (codePage) setenv("PELLUMBRA_CODE_PAGE", codePage, 1);
      execl(kDriver, kDriver, dialog, modelFile, static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~PtyDialog() {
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
    while (screen_.find(text, searched_) == std::string::npos) {
      const auto left = deadline - std::chrono::steady_clock::now();
      if (left <= std::chrono::seconds(0)) return false;
      pollfd fd{master_, POLLIN, 0};
      if (poll(&fd, 1, static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(left).count())) <= 0)
        continue;
      char buffer[4096];
      ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) return screen_.find(text, searched_) != std::string::npos;
      screen_.append(buffer, static_cast<size_t>(n));
    }
    searched_ = screen_.find(text, searched_) + text.size();
    return true;
  }

  void Type(const std::string& keys) {
    ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  int ExitCode() {
    int status = 0;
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

TEST(TerminalPtyTest, LicenceAcceptedWithEnter) {
  PtyDialog pty("licence", "en_US.UTF-8");
  ASSERT_TRUE(pty.started());
  ASSERT_TRUE(pty.WaitFor("== Pellumbra(TM) License Agreement ==")) << pty.screen();
  ASSERT_TRUE(pty.WaitFor("Enter: I Accept")) << pty.screen();
  EXPECT_NE(pty.screen().find("one copy of Pellumbra(TM) on each"), std::string::npos);
  pty.Type("\x1b[6~");  // Page Down, then Enter
  ASSERT_TRUE(pty.WaitFor("Enter: I Accept")) << pty.screen();
  pty.Type("\r");
  EXPECT_TRUE(pty.WaitFor("result=1")) << pty.screen();
  EXPECT_EQ(pty.ExitCode(), 0);
}

TEST(TerminalPtyTest, LicenceDeclinedWithEscapeInGerman) {
  PtyDialog pty("licence", "de_DE.UTF-8");
  ASSERT_TRUE(pty.started());
  ASSERT_TRUE(pty.WaitFor("== Pellumbra(TM)-Lizenzvertrag ==")) << pty.screen();
  ASSERT_TRUE(pty.WaitFor("[2 Abbrechen]")) << pty.screen();
  pty.Type("\x1b");
  EXPECT_TRUE(pty.WaitFor("result=2")) << pty.screen();
  EXPECT_EQ(pty.ExitCode(), 0);
}

TEST(TerminalPtyTest, LicenceDeclinedByNumber) {
  PtyDialog pty("licence", "fr_FR.UTF-8");
  ASSERT_TRUE(pty.started());
  ASSERT_TRUE(pty.WaitFor("[2 Annuler]")) << pty.screen();
  pty.Type("2\r");
  EXPECT_TRUE(pty.WaitFor("result=2")) << pty.screen();
  EXPECT_EQ(pty.ExitCode(), 0);
}

TEST(TerminalPtyTest, DeviceTypeAnsweredPocketPcMipsWithArrowsAndNumbers) {
  PtyDialog pty("device-type", "en_US.UTF-8");
  ASSERT_TRUE(pty.started());
  ASSERT_TRUE(pty.WaitFor("Pellumbra(TM) Setup was unable to determine")) << pty.screen();
  ASSERT_TRUE(pty.WaitFor("[3 OK]")) << pty.screen();
  pty.Type("\x1b[B ");  // Down to Pocket PC, Space
  ASSERT_TRUE(pty.WaitFor("(*) Pocket PC")) << pty.screen();
  ASSERT_TRUE(pty.WaitFor("(OK)")) << pty.screen();  // disabled until a processor is chosen
  pty.Type("4\r");  // 1 Pocket PC, 2 Smartphone, 3 ARM, 4 MIPS
  ASSERT_TRUE(pty.WaitFor("(*) MIPS")) << pty.screen();
  ASSERT_TRUE(pty.WaitFor("[6 OK]")) << pty.screen();
  pty.Type("6\r");
  EXPECT_TRUE(pty.WaitFor("result=1 platform=0 architecture=1")) << pty.screen();
  EXPECT_EQ(pty.ExitCode(), 0);
}

// Model names come in the system's ANSI code page and are shown as the
// characters they are.
struct ModelNameCase {
  const char* name;
  const char* codePage;
  std::string fileBytes;
  std::string shown;  // UTF-8
};

class TerminalModelNameTest : public ::testing::TestWithParam<ModelNameCase> {};

TEST_P(TerminalModelNameTest, ShowsTheNameInItsOwnCharacters) {
  testing::TempFolder temp;
  const std::string file = temp.Write("models.inf", "[Models]\r\n" + GetParam().fileBytes + "=http://x/\r\n");
  PtyDialog pty("model", "fr_FR.UTF-8", file.c_str(), GetParam().codePage);
  ASSERT_TRUE(pty.started());
  EXPECT_TRUE(pty.WaitFor(GetParam().shown)) << pty.screen();
  pty.Type("\x1b");
  EXPECT_TRUE(pty.WaitFor("result=2")) << pty.screen();
  EXPECT_EQ(pty.ExitCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    CodePages, TerminalModelNameTest,
    ::testing::Values(
        ModelNameCase{"Western", "1252", "T\xE9l\xE9phone A", "T\xC3\xA9l\xC3\xA9phone A"},
        // "Keitai" in katakana: the second byte of its long vowel mark is a '['.
        ModelNameCase{"Japanese", "932", "\x83\x50\x81\x5B\x83\x5E\x83\x43",
                      "\xE3\x82\xB1\xE3\x83\xBC\xE3\x82\xBF\xE3\x82\xA4"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pellumbra
