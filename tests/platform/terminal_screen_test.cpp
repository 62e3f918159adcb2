#include "platform/posix/terminal/terminal_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pellumbra {
namespace {

struct NoController : DialogController {
  int TemplateId() const override { return 106; }
  void OnInit(Window&) override {}
  void OnCommand(Window&, int, int) override {}
};

TEST(TerminalScreenTest, EightBitTextThatIsNotUtf8IsShownAsWindows1252) {
  EXPECT_EQ(TextLines("caf\xE9\r\n\x93quoted\x94\r\n"),
            (std::vector<std::string>{"café", "“quoted”"}));
  EXPECT_EQ(TextLines("already UTF-8: ’é\nnext"),
            (std::vector<std::string>{"already UTF-8: ’é", "next"}));
}

TEST(TerminalScreenTest, MnemonicMarksAreNotShown) {
  EXPECT_EQ(WithoutMnemonic("S&H3"), "SH3");
  EXPECT_EQ(WithoutMnemonic("Fish && Chips"), "Fish & Chips");
}

TEST(TerminalScreenTest, TheProgressBarShowsTheShareReceivedInItsPlace) {
  NoController controller;
  TerminalWindow window(*FindDialogTemplate(106), LanguageSlot::French, controller, [](WakeUrgency) {},
                        [](int) {});
  window.SetText(1007, "Temps restant : 3 sec");
  window.SetProgressRange(1005, 4);
  window.SetProgressPosition(1005, 1);
  ScreenOptions options;
  options.width = 40;
  const Screen screen = RenderDialog(window, options);
  const std::vector<std::string> expected = {
      "== Téléchargement d’%s ==",
      "-- Etat : --",
      "Téléchargement du programme",
      "d’installation %s pour votre %s",
      "",  // the source line, not filled yet
      "  [" + std::string(6, '#') + std::string(21, '.') + "] 25%",
      "Temps restant : 3 sec",
      "[1 Annuler]",
  };
  ASSERT_GE(screen.lines.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(screen.lines.begin(), screen.lines.begin() + expected.size()),
            expected);
  ASSERT_EQ(screen.choices.size(), 1u);
  EXPECT_EQ(screen.choices[0].controlId, kIdCancel);
}

}  // namespace
}  // namespace pellumbra
