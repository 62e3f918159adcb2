#include "ui/device_type_dialog.h"

#include <gtest/gtest.h>

#include <vector>

#include "dialog_test_support.h"

namespace pellumbra {
namespace {

using testing::DialogRig;
using testing::UiLanguage;
using enum DialogResult;

constexpr uint16_t kCapturedArchitecture = 0x1234;  // not recognised

// The dialog over a profile that was captured with an unknown processor.
class DeviceTypeRig : public DialogRig {
 public:
  explicit DeviceTypeRig(LanguageSlot slot = LanguageSlot::English, uint16_t languageId = 1033)
      : DialogRig(slot, languageId) {
    Start(dialog);
  }
  uint16_t architecture = kCapturedArchitecture;
  DevicePlatform platform = DevicePlatform::Unknown;
  ModelList models;
  DeviceTypeDialog dialog{architecture, platform, models, texts};
};

struct DeviceTypeLanguageCase {
  UiLanguage language;
  const char* title;
  const char* explanationStart;
};

class DeviceTypeLanguageTest : public ::testing::TestWithParam<DeviceTypeLanguageCase> {};

TEST_P(DeviceTypeLanguageTest, StartsWithTheTemplateTextsAndNothingChosen) {
  const auto& [language, title, explanationStart] = GetParam();
  DeviceTypeRig rig(language.slot, language.languageId);
  auto& w = rig.window;

  EXPECT_EQ(w.GetText(kTitleControl), title);
  EXPECT_EQ(w.GetText(kDeviceTypeExplanation).rfind(explanationStart, 0), 0u)
      << w.GetText(kDeviceTypeExplanation);
  EXPECT_EQ(w.GetText(kDeviceTypeExplanation).find("%s"), std::string::npos);
  EXPECT_EQ(w.centred, 1);
  EXPECT_TRUE(w.topmost);
  for (int radio : {kPocketPcRadio, kSmartphoneRadio, kArmRadio, kMipsRadio, kSh3Radio})
    EXPECT_FALSE(w.IsChecked(radio)) << radio;
  for (int shown : {kPocketPcRadio, kSmartphoneRadio, kIdOk, kIdCancel})
    EXPECT_TRUE(w.shown[shown]);
  for (int hidden : {kProcessorGroup, kArmRadio, kMipsRadio, kSh3Radio, kCarrierCombo})
    EXPECT_FALSE(w.shown[hidden]) << hidden;
  EXPECT_TRUE(w.enabled[kIdOk]);

  // The built-in carriers fill the empty list, with URLs of this language.
  ASSERT_EQ(rig.models.Count(), 5);
  EXPECT_EQ(rig.models.At(1).packageUrl, rig.texts.Text(93));
  EXPECT_EQ(w.combos[kCarrierCombo].items,
            (std::vector<std::string>{
                "Audiovox SMT 5600 (any carrier)", "Samsung SCH-600 (Verizon Wireless)",
                "SP-i600 Smartphone (Sprint)", "Motorola MPx220 or MPx200 (any carrier)",
                "Other Phones/Carriers"}));
  EXPECT_EQ(w.combos[kCarrierCombo].data, (std::vector<intptr_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(w.ComboGetSelection(kCarrierCombo), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Languages, DeviceTypeLanguageTest,
    ::testing::Values(
        DeviceTypeLanguageCase{testing::kUiLanguages[0], "Windows Mobile Device",
                               "Pellumbra(TM) Setup was unable to determine your device type."},
        DeviceTypeLanguageCase{
            testing::kUiLanguages[1], "Windows Mobile-Gerät",
            "Das Setup des Pellumbra(TM) konnte Ihren Gerätetyp nicht erkennen."},
        DeviceTypeLanguageCase{testing::kUiLanguages[2], "Appareil Windows Mobile",
                               "Le programme d’installation Pellumbra(TM) n’a pas trouvé"}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.language.name); });

// A person's way through the dialog, and what it leaves behind.
struct DevicePathCase {
  const char* name;
  std::vector<int> radios;  // clicked in this order
  int pressed;              // kIdOk or kIdCancel
  DialogResult result;
  DevicePlatform platform;
  uint16_t architecture;
};

class DeviceTypePathTest : public ::testing::TestWithParam<DevicePathCase> {};

TEST_P(DeviceTypePathTest, WritesTheAnswerOnlyOnOk) {
  const DevicePathCase& c = GetParam();
  DeviceTypeRig rig;
  for (int radio : c.radios) rig.window.ClickRadio(radio);
  EXPECT_EQ(rig.architecture, kCapturedArchitecture);
  EXPECT_EQ(rig.platform, DevicePlatform::Unknown);

  rig.window.Click(c.pressed);
  EXPECT_FALSE(rig.window.IsOpen());
  EXPECT_EQ(rig.window.result, c.result);
  EXPECT_EQ(rig.platform, c.platform);
  EXPECT_EQ(rig.architecture, c.architecture);
}

constexpr auto kUnknown = DevicePlatform::Unknown;
constexpr auto kPpc = DevicePlatform::PocketPc;
constexpr auto kPhone = DevicePlatform::Smartphone;

INSTANTIATE_TEST_SUITE_P(
    Paths, DeviceTypePathTest,
    ::testing::Values(
        DevicePathCase{"OkBeforeAnyChoice", {}, kIdOk, Ok, kUnknown, kCapturedArchitecture},
        DevicePathCase{"PocketPcArm", {kPocketPcRadio, kArmRadio}, kIdOk, Ok, kPpc, 5},
        DevicePathCase{"PocketPcMips", {kPocketPcRadio, kMipsRadio}, kIdOk, Ok, kPpc, 1},
        DevicePathCase{"PocketPcSh3", {kPocketPcRadio, kSh3Radio}, kIdOk, Ok, kPpc, 4},
        DevicePathCase{"PocketPcLastProcessorCounts",
                       {kPocketPcRadio, kSh3Radio, kMipsRadio},
                       kIdOk,
                       Ok,
                       kPpc,
                       1},
        DevicePathCase{
            "PocketPcWithoutProcessor", {kPocketPcRadio}, kIdOk, Ok, kPpc, kCapturedArchitecture},
        DevicePathCase{"Smartphone", {kSmartphoneRadio}, kIdOk, Ok, kPhone, 5},
        DevicePathCase{"ProcessorChosenThenSmartphone",
                       {kPocketPcRadio, kMipsRadio, kSmartphoneRadio},
                       kIdOk,
                       Ok,
                       kPhone,
                       5},
        DevicePathCase{"CancelAtOnce", {}, kIdCancel, Cancel, kUnknown, kCapturedArchitecture},
        DevicePathCase{"CancelAfterPocketPc",
                       {kPocketPcRadio, kArmRadio},
                       kIdCancel,
                       Cancel,
                       kUnknown,
                       kCapturedArchitecture},
        DevicePathCase{"CancelAfterSmartphone",
                       {kSmartphoneRadio},
                       kIdCancel,
                       Cancel,
                       kUnknown,
                       kCapturedArchitecture}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

TEST(DeviceTypeDialogTest, PocketPcShowsTheProcessorsAndWaitsForOne) {
  DeviceTypeRig rig;
  auto& w = rig.window;
  w.ClickRadio(kPocketPcRadio);
  for (int shown : {kProcessorGroup, kArmRadio, kMipsRadio, kSh3Radio}) EXPECT_TRUE(w.shown[shown]);
  EXPECT_FALSE(w.shown[kCarrierCombo]);
  EXPECT_FALSE(w.enabled[kIdOk]);
  w.ClickRadio(kSh3Radio);
  EXPECT_TRUE(w.enabled[kIdOk]);
  EXPECT_TRUE(w.IsChecked(kPocketPcRadio));  // a group of its own
}

TEST(DeviceTypeDialogTest, SmartphoneAfterPocketPcSwapsProcessorsForCarriers) {
  DeviceTypeRig rig;
  auto& w = rig.window;
  w.ClickRadio(kPocketPcRadio);
  w.ClickRadio(kSmartphoneRadio);
  EXPECT_TRUE(w.shown[kProcessorGroup]);
  EXPECT_TRUE(w.shown[kCarrierCombo]);
  for (int hidden : {kArmRadio, kMipsRadio, kSh3Radio}) EXPECT_FALSE(w.shown[hidden]);
  EXPECT_TRUE(w.enabled[kIdOk]);
}

TEST(DeviceTypeDialogTest, OnlyClickNotificationsUpdateTheControls) {
  DeviceTypeRig rig;
  auto& w = rig.window;
  w.checked[kPocketPcRadio] = true;
  rig.dialog.OnCommand(w, kPocketPcRadio, 5);  // e.g. a focus notification
  EXPECT_FALSE(w.shown[kArmRadio]);
  EXPECT_TRUE(w.enabled[kIdOk]);
  rig.dialog.OnCommand(w, kCarrierCombo, kButtonClicked);
  EXPECT_FALSE(w.shown[kArmRadio]);
}

TEST(DeviceTypeDialogTest, SmartphoneWithoutACarrierRowIsNotAnAnswer) {
  DeviceTypeRig rig;
  rig.window.ClickRadio(kSmartphoneRadio);
  rig.window.ComboSetSelection(kCarrierCombo, -1);
  rig.dialog.OnCommand(rig.window, kIdOk, 1);  // any notification code
  EXPECT_EQ(rig.window.result, DialogResult::Cancel);
  EXPECT_EQ(rig.platform, kPhone);
  EXPECT_EQ(rig.architecture, 5);
}

TEST(DeviceTypeDialogTest, WritesOnlyTheArchitectureField) {
  DeviceProfile profile;
  profile.systemInfo.wProcessorArchitecture = 0;
  profile.systemInfo.wReserved = 0xBEEF;
  DialogRig rig;
  ModelList models;
  DeviceTypeDialog dialog(profile.systemInfo.wProcessorArchitecture, profile.platform, models,
                          rig.texts);
  rig.Start(dialog);
  rig.window.ClickRadio(kPocketPcRadio);
  rig.window.ClickRadio(kMipsRadio);
  rig.window.Click(kIdOk);
  EXPECT_EQ(profile.systemInfo.wProcessorArchitecture, kArchitectureMips);
  EXPECT_EQ(profile.systemInfo.wReserved, 0xBEEF);
}

}  // namespace
}  // namespace pellumbra
