/*
 * Checks the drawing of dialogs without a terminal or an event loop. A TerminalWindow is built
 * straight from a dialog template, its controls are set by id, and RenderDialog turns its state
 * into lines of text and a list of choices that are compared with what a person should see. The
 * remaining tests cover the helpers for text decoding, mnemonic marks and choice letters.
 */
#include "platform/posix/terminal/terminal_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace pellumbra {
namespace {

// Satisfies the window's constructor and reacts to nothing. Its 106 does not decide what is drawn:
// each test hands the window its template directly.
struct NoController : DialogController {
  int TemplateId() const override { return 106; }
  void OnInit(Window&) override {}
  void OnCommand(Window&, int, int) override {}
};

TEST(TerminalScreenTest, EightBitTextThatIsNotUtf8IsShownAsWindows1252) {
  // These bytes are not valid UTF-8, so they are read as Windows-1252: E9 is é, 93 and 94 are the
  // curly quotes. The final line break adds no empty third line.
  EXPECT_EQ(TextLines("caf\xE9\r\n\x93quoted\x94\r\n"),
            (std::vector<std::string>{"café", "“quoted”"}));
  EXPECT_EQ(TextLines("already UTF-8: ’é\nnext"),
            (std::vector<std::string>{"already UTF-8: ’é", "next"}));
}

TEST(TerminalScreenTest, MnemonicMarksAreNotShown) {
  EXPECT_EQ(WithoutMnemonic("S&H3"), "SH3");
  // A doubled mark stands for one literal ampersand.
  EXPECT_EQ(WithoutMnemonic("Fish && Chips"), "Fish & Chips");
}

TEST(TerminalScreenTest, TheProgressBarShowsTheShareReceivedInItsPlace) {
  NoController controller;
  TerminalWindow window(*FindDialogTemplate(106), LanguageSlot::French, controller, [](WakeUrgency) {},
                        [](int) {});
  window.SetText(1007, "Temps restant : 3 sec");
  window.SetProgressRange(1005, 4);
  // One of four is 25%. The bar has 27 cells, and a quarter of them is 6.75, which is rounded down
  // to 6 filled and 21 empty ones.
  window.SetProgressPosition(1005, 1);
  ScreenOptions options;
  options.width = 40;
  const Screen screen = RenderDialog(window, options);
  // The %s stay as they are because the window is made from the bare template and nothing here
  // fills them in.
  const std::vector<std::string> expected = {
      "== Téléchargement d’%s ==",
      "-- Etat : --",
      "Téléchargement du programme",
      "d’installation %s pour votre %s",
      "",  // the source line, not filled yet
      "  [" + std::string(6, '#') + std::string(21, '.') + "] 25%",
      "Temps restant : 3 sec",
      "[a Annuler]",
  };
  // Has to stop the test when lines are missing, or the range taken below would run past the end.
  ASSERT_GE(screen.lines.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(screen.lines.begin(), screen.lines.begin() + expected.size()),
            expected);
  ASSERT_EQ(screen.choices.size(), 1u);
  EXPECT_EQ(screen.choices[0].controlId, kIdCancel);
}

// Letters follow the controls, not their places on the screen: the same
// control keeps its key while others appear and disappear.
TEST(TerminalScreenTest, EveryChoiceKeepsItsLetterWhileOthersAppear) {
  NoController controller;
  TerminalWindow window(*FindDialogTemplate(107), LanguageSlot::German, controller, [](WakeUrgency) {},
                        [](int) {});
  // The three processors, 1007 to 1009, have their letters already while they are hidden. That is
  // why Cancel gets b from the start and does not have to give up an a later.
  const std::map<int, char> expected = {{1002, 'p'}, {1003, 's'}, {1007, 'a'}, {1008, 'm'},
                                        {1009, 'h'}, {kIdOk, 'o'}, {kIdCancel, 'b'}};
  EXPECT_EQ(ChoiceLetters(window), expected);  // "Abbrechen" leaves the a to ARM
  auto shownLetters = [&] {
    std::map<int, char> shown;
    // List rows are left out because they are chosen by number.
    for (const ScreenChoice& c : RenderDialog(window, {}).choices)
      if (c.kind != ScreenChoice::Row) shown[c.controlId] = c.letter;
    return shown;
  };
  EXPECT_EQ(shownLetters()[kIdCancel], 'b');
  for (int processor : {1007, 1008, 1009}) window.ShowControl(processor, true);
  EXPECT_EQ(shownLetters()[kIdCancel], 'b');
  EXPECT_EQ(shownLetters()[1008], 'm');
}

TEST(TerminalScreenTest, TheLicenceBoxIsClosedAndScrolledWithinItsFrame) {
  NoController controller;
  TerminalWindow window(*FindDialogTemplate(136), LanguageSlot::English, controller, [](WakeUrgency) {},
                        [](int) {});
  std::string text;
  for (int line = 1; line <= 40; ++line) text += "line " + std::to_string(line) + "\r\n";
  window.SetText(301, text);
  window.Find(301)->firstLine = 10;
  ScreenOptions options;
  options.width = 40;
  options.height = 20;
  const Screen screen = RenderDialog(window, options);
  ASSERT_GT(screen.pageLines, 0);
  EXPECT_EQ(screen.firstLine, 10u);
  // The frame is 39 characters wide, one less than the screen: 37 dashes and two corners. The text
  // line below adds up to the same, 9 + 28 + 2.
  EXPECT_EQ(screen.lines[1], "+" + std::string(37, '-') + "+");
  EXPECT_EQ(screen.lines[2], "| line 11" + std::string(28, ' ') + " |");
  const std::string footer = screen.lines[2 + static_cast<size_t>(screen.pageLines)];
  EXPECT_EQ(footer.rfind("+-- lines 11-", 0), 0u) << footer;
  EXPECT_EQ(footer.size(), 39u);
  EXPECT_EQ(footer.back(), '+');
}

struct DefaultButtonCase {
  const char* name;
  bool styled;
  const char* buttons;
};

// The default button is marked in two ways: with escape sequences for inverse video when output is
// styled, and with angle brackets when it is plain text.
class TerminalDefaultButtonTest : public ::testing::TestWithParam<DefaultButtonCase> {};

TEST_P(TerminalDefaultButtonTest, IsMarked) {
  NoController controller;
  TerminalWindow window(*FindDialogTemplate(136), LanguageSlot::French, controller, [](WakeUrgency) {},
                        [](int) {});
  ScreenOptions options;
  options.styled = GetParam().styled;
  options.slot = LanguageSlot::French;
  const Screen screen = RenderDialog(window, options);
  auto has = [&](const std::string& line) {
    return std::find(screen.lines.begin(), screen.lines.end(), line) != screen.lines.end();
  };
  EXPECT_TRUE(has(GetParam().buttons));
  // Only the start of the hint line is compared, since more hints may follow the last semicolon.
  EXPECT_TRUE(std::any_of(screen.lines.begin(), screen.lines.end(), [](const std::string& line) {
    return line.rfind("Entrée : J'accepte; Échap : Annuler;", 0) == 0;
  }));
}

INSTANTIATE_TEST_SUITE_P(
    Output, TerminalDefaultButtonTest,
    ::testing::Values(DefaultButtonCase{"Terminal", true, "\x1b[7m[j J'accepte]\x1b[0m  [a Annuler]"},
                      DefaultButtonCase{"NotATerminal", false, "<j J'accepte>  [a Annuler]"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pellumbra
