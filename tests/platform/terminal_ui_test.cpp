#include "platform/posix/terminal_ui.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace pellumbra {
namespace {

class TerminalUiTest : public ::testing::Test {
 protected:
  std::string Shown() {
    std::fflush(out_);
    return std::string(buffer_, size_);
  }
  void TearDown() override { std::fclose(out_); std::free(buffer_); }

  char* buffer_ = nullptr;
  size_t size_ = 0;
  std::FILE* out_ = open_memstream(&buffer_, &size_);
};

TEST_F(TerminalUiTest, ScriptedAnswersPressTheButtons) {
  TerminalUi ui(stdin, out_, std::make_unique<AnswerScript>(std::vector<std::string>{"box ok", "box yes", "box no"}));
  EXPECT_EQ(ui.ShowMessageBox(nullptr, "Cannot load\r\n", "Caption", 0x50010), kIdOk);
  EXPECT_EQ(ui.ShowMessageBox(nullptr, "Cancel?", "Download", 0x50034), kIdYes);
  EXPECT_EQ(ui.ShowMessageBox(nullptr, "Cancel?", "Download", 0x50034), kIdNo);
  EXPECT_EQ(Shown(),
            "\n== Caption ==\nCannot load\n[OK]\n> ok\n"
            "\n== Download ==\nCancel?\n[Yes] [No]\n> yes\n"
            "\n== Download ==\nCancel?\n[Yes] [No]\n> no\n");
}

TEST_F(TerminalUiTest, AnUnscriptedBoxGetsTheSafeAnswer) {
  TerminalUi ui(stdin, out_, std::make_unique<AnswerScript>(std::vector<std::string>{"dialog 136 press 1"}));
  EXPECT_EQ(ui.ShowMessageBox(nullptr, "Cancel?", "Download", 0x50034), kIdNo);
  EXPECT_EQ(ui.ShowMessageBox(nullptr, "Error", "Caption", 0x50010), kIdOk);
}

TEST_F(TerminalUiTest, PersonAnswersAtThePrompt) {
  char input[] = "maybe\ny\n\n";
  std::FILE* in = fmemopen(input, sizeof input - 1, "r");
  TerminalUi ui(in, out_, nullptr);
  EXPECT_EQ(ui.ShowMessageBox(nullptr, "Cancel?", "Download", 0x50034), kIdYes);
  EXPECT_EQ(ui.ShowMessageBox(nullptr, "Error", "Caption", 0x50010), kIdOk);
  std::fclose(in);
}

}  // namespace
}  // namespace pellumbra
