#include "ui/texts.h"

#include <gtest/gtest.h>

#include "support/fake_platform.h"
#include "support/fake_window.h"

namespace pellumbra {
namespace {

using testing::FakeSystem;
using testing::FakeUserInterface;
using testing::FakeWindow;
using testing::TableResources;

std::string SlotName(LanguageSlot slot) {
  switch (slot) {
    case LanguageSlot::German:
      return "German";
    case LanguageSlot::French:
      return "French";
    default:
      return "English";
  }
}

struct TextCase {
  LanguageSlot slot;
  uint16_t id;
  const char* text;
};

class StringTableTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(StringTableTest, HoldsTheTextOfEachLanguage) {
  TableResources resources(GetParam().slot);
  EXPECT_EQ(resources.String(GetParam().id), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, StringTableTest,
    ::testing::Values(
        TextCase{LanguageSlot::English, 8,
                 "Cannot find CE Application Manager path in registry. Check if you hav latest "
                 "ActiveSync software installed. "},
        TextCase{LanguageSlot::German, 7,
                 "Rapi.dll kann nicht geladen werden. \xC3\x9C"
                 "berpr\xC3\xBC"
                 "fen Sie, ob die "
                 "aktuellste Version von Microsoft ActiveSync installiert ist."},
        TextCase{LanguageSlot::French, 1031,
                 "T\xC3\xA9l\xC3\xA9"
                 "chargement d'Vantrel"},
        TextCase{LanguageSlot::French, 1033, "%s. Erreur %d %s"},
        TextCase{LanguageSlot::German, 17,
                 "Fehler beim Starten von Prozess '%s'. Fehler %x. Beschreibung %s"},
        TextCase{LanguageSlot::German, 97, ""},  // the Treo package has no German text
        TextCase{LanguageSlot::French, 97, ""},
        TextCase{LanguageSlot::German, 99,
                 PELLUMBRA_TEST_BASE "/webinstall/PocketPC/Pellumbra_PPC_WM5_GRE.CAB"},
        TextCase{LanguageSlot::English, 23,
                 PELLUMBRA_TEST_BASE "/Localized/QK_InstallMediaKit.cab"},
        TextCase{LanguageSlot::English, 5, ""}),  // an id the table does not have
    [](const auto& paramInfo) {
      return SlotName(paramInfo.param.slot) + std::to_string(paramInfo.param.id);
    });

struct CaptionCase {
  LanguageSlot slot;
  const char* caption;
};

class ProductCaptionTest : public ::testing::TestWithParam<CaptionCase> {};

TEST_P(ProductCaptionTest, FillsTheProductName) {
  TableResources resources(GetParam().slot);
  FakeUserInterface ui;
  FakeSystem system;
  Texts texts(resources, ui, system);
  EXPECT_EQ(texts.ProductCaption(kStrSetupErrorCaption), GetParam().caption);
}

INSTANTIATE_TEST_SUITE_P(
    Languages, ProductCaptionTest,
    ::testing::Values(CaptionCase{LanguageSlot::English, "Pellumbra(TM) Setup Error"},
                      CaptionCase{LanguageSlot::German, "Pellumbra(TM)-Setupfehler"},
                      CaptionCase{LanguageSlot::French,
                                  "Erreur de configuration de Pellumbra(TM)"}),
    [](const auto& paramInfo) { return SlotName(paramInfo.param.slot); });

class TextsTest : public ::testing::Test {
 protected:
  TableResources resources;
  FakeUserInterface ui;
  FakeSystem system;
  Texts texts{resources, ui, system};
};

TEST_F(TextsTest, ApplyProductToTitleFillsOnlyAPlaceholder) {
  FakeWindow window;
  window.texts[kTitleControl] = "%s Setup";
  texts.ApplyProductToTitle(window);
  EXPECT_EQ(window.texts[kTitleControl], "Pellumbra(TM) Setup");

  window.texts[kTitleControl] = "Windows Mobile Device";
  texts.ApplyProductToTitle(window);
  EXPECT_EQ(window.texts[kTitleControl], "Windows Mobile Device");
}

TEST_F(TextsTest, ApplyProductToTitleKeepsTheTitleLimit) {
  FakeWindow window;
  window.texts[kTitleControl] = std::string(250, 'x') + " %s";
  texts.ApplyProductToTitle(window);
  EXPECT_EQ(window.texts[kTitleControl].size(), kWindowTextLimit);
}

TEST_F(TextsTest, MessageBoxesCarryTextCaptionAndFlags) {
  texts.ShowMessage(kStrUnsupportedDevice, kStrProductName, kWarningFlags, nullptr);
  texts.ShowMessageFormatted(kStrFailedToLaunch, texts.ProductCaption(kStrSetupErrorCaption),
                             kErrorFlags, nullptr,
                             {"C:\\AppMgr\\CEAPPMGR.EXE", 2, texts.SystemErrorText(2)});
  auto boxes = ui.Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text,
            "Pellumbra(TM) can only be installed on Pocket PC 2002 and newer and SmartPhone 2003 "
            "and newer.");
  EXPECT_EQ(boxes[0].caption, "Pellumbra(TM)");
  EXPECT_EQ(boxes[0].flags, 0x50030u);
  EXPECT_EQ(boxes[1].text,
            "Failed to launch process 'C:\\AppMgr\\CEAPPMGR.EXE'. Error 2. The file was not "
            "found.\r\n");
  EXPECT_EQ(boxes[1].caption, "Pellumbra(TM) Setup Error");
  EXPECT_EQ(boxes[1].flags, 0x50010u);
}

TEST_F(TextsTest, AMissingTextStillShowsTheBox) {
  resources.overrides[kStrUnsupportedDevice] = "";
  texts.ShowMessage(kStrUnsupportedDevice, kStrProductName, kWarningFlags, nullptr);
  ASSERT_EQ(ui.Boxes().size(), 1u);
  EXPECT_EQ(ui.Boxes()[0].text, "");
}

TEST_F(TextsTest, SystemErrorTextOfZeroIsEmpty) {
  system.errorTexts[0] = "should not be asked";
  EXPECT_EQ(texts.SystemErrorText(0), "");
  EXPECT_EQ(texts.SystemErrorText(2), "The file was not found.\r\n");
  EXPECT_EQ(texts.SystemErrorText(99999), "");
}

}  // namespace
}  // namespace pellumbra
