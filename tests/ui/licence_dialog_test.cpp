#include "ui/licence_dialog.h"

#include <gtest/gtest.h>

#include "dialog_test_support.h"

namespace pellumbra {
namespace {

using namespace std::string_literals;
using testing::DialogRig;
using testing::UiLanguage;

struct LicenceLanguageCase {
  UiLanguage language;
  const char* title;
};

class LicenceDialogLanguageTest : public ::testing::TestWithParam<LicenceLanguageCase> {};

TEST_P(LicenceDialogLanguageTest, StartsWithTheTitleAndTheAgreementOfTheUsersLanguage) {
  const auto& [language, title] = GetParam();
  DialogRig rig(language.slot, language.languageId);
  for (const auto& other : testing::kUiLanguages)
    rig.resources.licences[other.languageId] =
        std::string("Licence ") + other.name + " for Corvastel.";
  rig.resources.defaultLicence = "the default choice";
  LicenceDialog dialog(rig.texts);
  rig.Start(dialog);

  EXPECT_EQ(rig.window.GetText(kTitleControl), title);
  EXPECT_EQ(rig.window.GetText(kLicenceTextControl),
            std::string("Licence ") + language.name + " for Pellumbra(TM).");
  EXPECT_EQ(rig.window.centred, 1);
  EXPECT_TRUE(rig.window.topmost);
  EXPECT_TRUE(rig.window.IsOpen());
}

INSTANTIATE_TEST_SUITE_P(
    Languages, LicenceDialogLanguageTest,
    ::testing::Values(
        LicenceLanguageCase{testing::kUiLanguages[0], "Pellumbra(TM) License Agreement"},
        LicenceLanguageCase{testing::kUiLanguages[1], "Pellumbra(TM)-Lizenzvertrag"},
        LicenceLanguageCase{testing::kUiLanguages[2], "Contrat de licence de Pellumbra(TM)"}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.language.name); });

struct ButtonCase {
  const char* name;
  int command;
  DialogResult result;
};

class LicenceDialogButtonTest : public ::testing::TestWithParam<ButtonCase> {};

TEST_P(LicenceDialogButtonTest, EndsWithTheButtonsResult) {
  DialogRig rig;
  LicenceDialog dialog(rig.texts);
  rig.Start(dialog);
  rig.window.Click(GetParam().command);
  EXPECT_FALSE(rig.window.IsOpen());
  EXPECT_EQ(rig.window.result, GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(Buttons, LicenceDialogButtonTest,
                         ::testing::Values(ButtonCase{"IAccept", kIdOk, DialogResult::Ok},
                                           ButtonCase{"CancelOrEscape", kIdCancel,
                                                      DialogResult::Cancel}),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

TEST(LicenceDialogTest, OtherCommandsLeaveTheDialogRunning) {
  DialogRig rig;
  LicenceDialog dialog(rig.texts);
  rig.Start(dialog);
  rig.window.Click(kLicenceTextControl);
  rig.window.Click(7);
  EXPECT_TRUE(rig.window.IsOpen());
}

struct FallbackCase {
  const char* name;
  uint16_t languageId;
};

class LicenceFallbackTest : public ::testing::TestWithParam<FallbackCase> {};

TEST_P(LicenceFallbackTest, ALanguageWithoutAResourceGetsThePlatformsChoice) {
  DialogRig rig(LanguageSlot::English, GetParam().languageId);
  rig.resources.licences = {{1031, "German"}, {1033, "English"}, {1036, "French"}};
  rig.resources.defaultLicence = "Default Corvastel";
  EXPECT_EQ(LicenceText(rig.texts), "Default Pellumbra(TM)");
}

INSTANTIATE_TEST_SUITE_P(Languages, LicenceFallbackTest,
                         ::testing::Values(FallbackCase{"Spanish", 1034},
                                           FallbackCase{"SwissGerman", 2055}),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

TEST(LicenceDialogTest, WithoutAnyResourceTheBoxStaysEmptyAndAcceptingStillCounts) {
  DialogRig rig;
  LicenceDialog dialog(rig.texts);
  rig.Start(dialog);
  EXPECT_EQ(rig.window.GetText(kLicenceTextControl), "");
  EXPECT_TRUE(rig.ui.Boxes().empty());
  rig.window.Click(kIdOk);
  EXPECT_EQ(rig.window.result, DialogResult::Ok);
}

TEST(LicenceDialogTest, AnEmptyResourceInTheUsersLanguageIsTakenAsFound) {
  DialogRig rig(LanguageSlot::German, 1031);
  rig.resources.licences[1031] = "";
  rig.resources.defaultLicence = "the default choice";
  EXPECT_EQ(LicenceText(rig.texts), "");
}

TEST(LicenceDialogTest, ShowsTheGeneratedAgreementToItsLastByte) {
  DialogRig rig;
  const std::string resource(LicenceText());
  rig.resources.licences[1033] = resource;
  LicenceDialog dialog(rig.texts);
  rig.Start(dialog);

  const std::string shown = rig.window.GetText(kLicenceTextControl);
  const size_t at = resource.find("Corvastel");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(shown, resource.substr(0, at) + "Pellumbra(TM)" + resource.substr(at + 9));
  EXPECT_EQ(shown.find("Corvastel"), std::string::npos);
  EXPECT_NE(shown.find("\r\n"), std::string::npos);
}

TEST(LicenceDialogTest, ReplacesEveryOccurrenceLeftToRightWithoutOverlap) {
  DialogRig rig;
  rig.resources.overrides[kStrProductName] = "Corvastel Pro";
  rig.resources.licences[1033] = "CorvastelCorvastel and Corvastel\0end"s;
  EXPECT_EQ(LicenceText(rig.texts), "Corvastel ProCorvastel Pro and Corvastel Pro\0end"s);
}

}  // namespace
}  // namespace pellumbra
