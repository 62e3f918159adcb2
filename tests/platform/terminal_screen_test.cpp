/*
 * Checks how dialogs become lines of text, with no terminal involved. A test builds a
 * TerminalWindow from a dialog template and a language, sets its texts, progress or visible
 * controls, and hands it to RenderDialog; the Screen that comes back holds the lines, the choices
 * with their letters and the scroll position. The controller behind the windows does nothing, so
 * whatever shows comes from the template and the test's own calls. The text helpers for decoding,
 * mnemonics and wrapping are called directly, and two parameterised suites repeat the rendering at
 * the smallest size and with styling on and off.
 */
#include "platform/posix/terminal/terminal_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace pellumbra {
namespace {

// The windows need a controller, but no test here relies on its reactions. Its fixed 106 also
// serves windows of other templates, because each window is given its template separately.
struct NoController : DialogController {
  int TemplateId() const override { return 106; }
  void OnInit(Window&) override {}
  void OnCommand(Window&, int, int) override {}
};

// Drops style and mark width, so that lines can be compared with plain strings.
std::vector<std::string> Texts(const Screen& screen) {
  std::vector<std::string> texts;
  for (const ScreenLine& line : screen.lines) texts.push_back(line.text);
  return texts;
}

TEST(TerminalScreenTest, EightBitTextThatIsNotUtf8IsShownAsWindows1252) {
  // A lone E9 byte is not valid UTF-8, so the text is read as Windows-1252, where 93 and 94 are
  // the curly quotes. The line break at the end adds no empty line.
  EXPECT_EQ(TextLines("caf\xE9\r\n\x93quoted\x94\r\n"),
            (std::vector<std::string>{"café", "“quoted”"}));
  EXPECT_EQ(TextLines("already UTF-8: ’é\nnext"),
            (std::vector<std::string>{"already UTF-8: ’é", "next"}));
}

TEST(TerminalScreenTest, MnemonicMarksAreNotShown) {
  // A single mark disappears wherever it stands in the label; a doubled one leaves one ampersand.
  EXPECT_EQ(WithoutMnemonic("S&H3"), "SH3");
  EXPECT_EQ(WithoutMnemonic("Fish && Chips"), "Fish & Chips");
}

TEST(TerminalScreenTest, TheProgressBarShowsTheShareReceivedInItsPlace) {
  NoController controller;
  TerminalWindow window(
      *FindDialogTemplate(106), LanguageSlot::French, controller, [](WakeUrgency) {}, [](int) {});
  window.SetText(1007, "Temps restant : 3 sec");
  window.SetProgressRange(1005, 4);
  // Position 1 of 4 is 25%. The bar has 27 cells, and a quarter of them, 6.75, is rounded down to
  // 6 filled and 21 open ones.
  window.SetProgressPosition(1005, 1);
  ScreenOptions options;
  options.width = 40;
  const std::vector<std::string> lines = Texts(RenderDialog(window, options));
  const Screen screen = RenderDialog(window, options);
  // The %s marks stay because the test fills in no product or device names. Only these leading
  // lines are compared; further lines may follow them.
  const std::vector<std::string> expected = {
      "== Téléchargement d’%s ==",
      "-- Etat : --",
      "Téléchargement du programme",
      "d’installation %s pour votre %s",
      "",  // the source line, not filled yet
      "  [" + std::string(6, '#') + std::string(21, '.') + "] 25%",
      "Temps restant : 3 sec",
      "[n Annuler]",
  };
  // Stops the test before the range below could run past the end of the lines.
  ASSERT_GE(lines.size(), expected.size());
  EXPECT_EQ(
      std::vector<std::string>(lines.begin(), lines.begin() + static_cast<long>(expected.size())),
      expected);
  ASSERT_EQ(screen.choices.size(), 1u);
  EXPECT_EQ(screen.choices[0].controlId, kIdCancel);
}

// Letters follow the controls, not their places on the screen: the same
// control keeps its key while others appear and disappear.
TEST(TerminalScreenTest, EveryChoiceKeepsItsLetterWhileOthersAppear) {
  NoController controller;
  TerminalWindow window(
      *FindDialogTemplate(107), LanguageSlot::German, controller, [](WakeUrgency) {}, [](int) {});
  const std::map<int, char> expected = {{1002, 'p'}, {1003, 's'},  {1007, 'a'},     {1008, 'm'},
                                        {1009, 'h'}, {kIdOk, 'o'}, {kIdCancel, 'b'}};
  // The letters are already complete here, before the processors are shown further down. That is
  // what keeps a key from changing when controls appear.
  EXPECT_EQ(ChoiceLetters(window), expected);  // "Abbrechen" leaves the a to ARM
  // Renders anew at each call, so it sees which controls are visible at that moment. A control
  // that is not shown reads as a zero character from the map and fails the comparison.
  auto shownLetters = [&] {
    std::map<int, char> shown;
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
  TerminalWindow window(
      *FindDialogTemplate(136), LanguageSlot::English, controller, [](WakeUrgency) {}, [](int) {});
  std::string text;
  // Forty lines cannot fit on a screen of twenty rows, so the box has to scroll.
  for (int line = 1; line <= 40; ++line) text += "line " + std::to_string(line) + "\r\n";
  window.SetText(301, text);
  window.Find(301)->firstLine = 10;
  ScreenOptions options;
  options.width = 40;
  options.height = 20;
  const Screen screen = RenderDialog(window, options);
  // The footer's index is computed from pageLines, so a page without lines must stop the test
  // here.
  ASSERT_GT(screen.pageLines, 0);
  EXPECT_EQ(screen.firstLine, 10u);
  const std::vector<std::string> lines = Texts(screen);
  // The frame takes 39 of the 40 columns: two corners and 37 dashes.
  EXPECT_EQ(lines[1], "+" + std::string(37, '-') + "+");
  // Nine characters of border and text, 28 spaces of padding and two closing characters make the
  // same 39.
  EXPECT_EQ(lines[2], "| line 11" + std::string(28, ' ') + " |");
  // The title and the upper border come first, so the text starts at index 2 and the footer
  // follows the last line of the page.
  const std::string footer = lines[2 + static_cast<size_t>(screen.pageLines)];
  EXPECT_EQ(footer.rfind("+-- lines 11-", 0), 0u) << footer;
  EXPECT_EQ(footer.size(), 39u);
  EXPECT_EQ(footer.back(), '+');
}

TEST(TerminalScreenTest, TextsWrapAtWordsAndCutOnlyWordsLongerThanALine) {
  // "Möchten Sie den" takes 15 columns and "Download" would make it 24, over the limit of 20, so
  // the break comes before that word.
  EXPECT_EQ(WrapText("Möchten Sie den Download wirklich abbrechen", 20),
            (std::vector<std::string>{"Möchten Sie den", "Download wirklich", "abbrechen"}));
  // The indent stays on the first line and is not repeated on the next.
  EXPECT_EQ(WrapText("  indented text", 12), (std::vector<std::string>{"  indented", "text"}));
  EXPECT_EQ(WrapText("abcdefghijk", 4), (std::vector<std::string>{"abcd", "efgh", "ijk"}));
  // The third argument goes in front of each continued line and counts towards the width: six
  // spaces and "long" fill the ten columns exactly.
  EXPECT_EQ(WrapText("1 [ ] a long row", 10, "      "),
            (std::vector<std::string>{"1 [ ] a", "      long", "      row"}));
}

// Cancel keeps one letter through the dialogs of a language, even where
// another control's mnemonic takes the label's first letter.
TEST(TerminalScreenTest, CancelHasTheSameLetterInEveryDialogOfALanguage) {
  NoController controller;
  for (auto [slot, letter] :
       {std::pair{LanguageSlot::English, 'c'}, std::pair{LanguageSlot::German, 'b'},
        std::pair{LanguageSlot::French, 'n'}}) {
    for (int id : {136, 107, 102, 106}) {
      TerminalWindow window(
          *FindDialogTemplate(id), slot, controller, [](WakeUrgency) {}, [](int) {});
      // A dialog without a Cancel would give a zero character here and fail as well.
      EXPECT_EQ(ChoiceLetters(window)[kIdCancel], letter) << "dialog " << id;
    }
  }
}

// The pieces in kept are searched for anywhere in a line, so "of 30" may stand in the middle of a
// list's footer.
struct SmallTerminalCase {
  const char* name;
  int templateId;
  LanguageSlot slot;
  std::vector<std::string> kept;  // the starts of lines that must be on the screen
};

class TerminalSmallScreenTest : public ::testing::TestWithParam<SmallTerminalCase> {};

// At the smallest size the title, the question and every choice stay on the
// screen; the licence and long lists scroll inside their boxes.
TEST_P(TerminalSmallScreenTest, KeepsTitleQuestionAndChoices) {
  NoController controller;
  const SmallTerminalCase& c = GetParam();
  TerminalWindow window(
      *FindDialogTemplate(c.templateId), c.slot, controller, [](WakeUrgency) {}, [](int) {});
  // With the processors visible, the device type dialog has more choices to fit into the same few
  // rows.
  for (int processor : {1006, 1007, 1008, 1009}) window.ShowControl(processor, true);
  if (c.templateId == 105)
    for (int row = 1; row <= 30; ++row)
      window.ComboAddString(1004, "Model number " + std::to_string(row));
  if (c.templateId == 136) {
    std::string text;
    for (int line = 1; line <= 60; ++line) text += "licence line " + std::to_string(line) + "\r\n";
    window.SetText(301, text);
  }
  ScreenOptions options;
  options.slot = c.slot;
  options.width = kMinimumColumns;
  options.height = kMinimumRows;
  options.styled = true;
  const Screen screen = RenderDialog(window, options);
  const std::vector<std::string> lines = Texts(screen);
  EXPECT_LE(lines.size(), static_cast<size_t>(kMinimumRows));
  // Strictly less, so the last column stays free. The width is counted in columns, because an
  // accented letter takes more than one byte in UTF-8.
  for (const std::string& line : lines)
    EXPECT_LT(DisplayWidth(line), static_cast<size_t>(kMinimumColumns)) << line;
  EXPECT_EQ(screen.lines[0].style, LineStyle::Title);
  // The hints give way before the text or the list is cut to a line or two.
  if (c.templateId == 136) {
    EXPECT_GE(screen.pageLines, 4);
  }
  if (c.templateId == 105) {
    EXPECT_GE(screen.pageRows, 4);
  }
  for (const std::string& kept : c.kept)
    EXPECT_TRUE(
        std::any_of(lines.begin(), lines.end(),
                    [&](const std::string& l) { return l.find(kept) != std::string::npos; }))
        << kept << " missing from:\n"
        << ::testing::PrintToString(lines);
}

// For the device type the pieces name the beginning and the end of the question, so neither may be
// cut off. "of 30" and "sur 60" are the totals the test fills in and have to change together with
// its loops.
INSTANTIATE_TEST_SUITE_P(
    Sizes, TerminalSmallScreenTest,
    ::testing::Values(
        SmallTerminalCase{"DeviceTypeEnglish",
                          107,
                          LanguageSlot::English,
                          {"unable to", "p ( ) Pocket PC", "h ( ) SH3", "[c Cancel]"}},
        SmallTerminalCase{
            "DeviceTypeGerman",
            107,
            LanguageSlot::German,
            {"Das Setup", "verbunden haben.", "p ( ) Pocket-PC", "h ( ) SH3", "[b Abbrechen]"}},
        SmallTerminalCase{
            "DeviceTypeFrench",
            107,
            LanguageSlot::French,
            {"Le programme", "ci-dessous.", "s ( ) Smartphone", "m ( ) MIPS", "[n Annuler]"}},
        SmallTerminalCase{
            "LongModelList",
            105,
            LanguageSlot::English,
            {"Select Your Smartphone Model", "1 [ ] Model number 1", "of 30", "[o OK]"}},
        SmallTerminalCase{"Licence",
                          136,
                          LanguageSlot::French,
                          {"| licence line 1", "sur 60", "[j J'accepte]  [n Annuler]"}}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// The same buttons in both kinds of output: styled output marks the default button by reverse
// video, plain output by angle brackets in the text itself.
struct DefaultButtonCase {
  const char* name;
  bool styled;
  const char* buttons;
  size_t markWidth;  // of the default button, shown in reverse video
};

class TerminalDefaultButtonTest : public ::testing::TestWithParam<DefaultButtonCase> {};

TEST_P(TerminalDefaultButtonTest, IsMarked) {
  NoController controller;
  TerminalWindow window(
      *FindDialogTemplate(136), LanguageSlot::French, controller, [](WakeUrgency) {}, [](int) {});
  ScreenOptions options;
  options.styled = GetParam().styled;
  options.slot = LanguageSlot::French;
  const Screen screen = RenderDialog(window, options);
  // Looks for the label without its brackets, since these differ between the cases. The hint line
  // contains the label too, so this relies on the buttons coming before the hints.
  auto line = std::find_if(screen.lines.begin(), screen.lines.end(), [](const ScreenLine& l) {
    return l.text.find("J'accepte") != std::string::npos;
  });
  // Without a match the iterator must not be dereferenced, so the test ends here.
  ASSERT_NE(line, screen.lines.end());
  EXPECT_EQ(line->text, GetParam().buttons);
  EXPECT_EQ(line->markWidth, GetParam().markWidth);
  const std::vector<std::string> lines = Texts(screen);
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l == "Entrée : J'accepte; Échap : Annuler";  // no text to scroll
  }));
}

// The 13 columns of the mark cover "[j J'accepte]" with both brackets; plain output has nothing to
// reverse, hence 0.
INSTANTIATE_TEST_SUITE_P(
    Output, TerminalDefaultButtonTest,
    ::testing::Values(DefaultButtonCase{"Terminal", true, "[j J'accepte]  [n Annuler]", 13},
                      DefaultButtonCase{"NotATerminal", false, "<j J'accepte>  [n Annuler]", 0}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

}  // namespace
}  // namespace pellumbra
