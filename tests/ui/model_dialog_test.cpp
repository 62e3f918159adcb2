#include "ui/model_dialog.h"

#include <gtest/gtest.h>

#include <vector>

#include "dialog_test_support.h"

namespace pellumbra {
namespace {

using testing::DialogRig;
using testing::UiLanguage;

class ModelDialogLanguageTest : public ::testing::TestWithParam<UiLanguage> {};

TEST_P(ModelDialogLanguageTest, OffersTheBuiltInRowsOfAnEmptyListInTheUsersLanguage) {
  DialogRig rig(GetParam().slot, GetParam().languageId);
  ModelList models;
  ModelDialog dialog(models, rig.texts);
  rig.Start(dialog);

  const DialogTemplate* t = FindDialogTemplate(kModelTemplate);
  EXPECT_EQ(rig.window.GetText(kTitleControl), t->titles[static_cast<int>(GetParam().slot)]);
  EXPECT_EQ(rig.window.setTextCount[kTitleControl], 0);  // no placeholder to fill
  EXPECT_EQ(rig.window.centred, 1);
  EXPECT_TRUE(rig.window.topmost);
  EXPECT_EQ(rig.window.combos[kCarrierCombo].items.size(), 5u);
  EXPECT_EQ(rig.window.ComboGetSelection(kCarrierCombo), 0);

  rig.window.ComboSetSelection(kCarrierCombo, 1);
  rig.window.Click(kIdOk);
  EXPECT_EQ(rig.window.result, DialogResult::Ok);
  ASSERT_EQ(dialog.selectedIndex(), 1);
  EXPECT_EQ(models.At(1).displayName, "Samsung SCH-600 (Verizon Wireless)");
  EXPECT_EQ(models.At(1).packageUrl, rig.texts.Text(93));
  EXPECT_NE(models.At(1).packageUrl, "");
}

INSTANTIATE_TEST_SUITE_P(Languages, ModelDialogLanguageTest,
                         ::testing::ValuesIn(testing::kUiLanguages), testing::LanguageName);

class ModelDialogTest : public ::testing::Test {
 protected:
  void Start() { rig.Start(dialog); }
  DialogRig rig;
  ModelList models;
  ModelDialog dialog{models, rig.texts};
};

TEST_F(ModelDialogTest, ListsTheServersRowsInFileOrderUnsorted) {
  for (const char* name : {"Zeta Phone", "Alpha Phone", "Mu Phone"})
    models.Append({name, std::string("https://example.test/") + name});
  Start();
  EXPECT_EQ(rig.window.combos[kCarrierCombo].items,
            (std::vector<std::string>{"Zeta Phone", "Alpha Phone", "Mu Phone"}));
  EXPECT_EQ(models.Count(), 3);
  rig.window.Click(kIdOk);
  EXPECT_EQ(rig.window.result, DialogResult::Ok);
  EXPECT_EQ(dialog.selectedIndex(), 0);
}

TEST_F(ModelDialogTest, ARowWithoutUrlIsChosenAsItStands) {
  models.Append({"Phone without package", ""});
  Start();
  rig.window.Click(kIdOk);
  EXPECT_EQ(rig.window.result, DialogResult::Ok);
  EXPECT_EQ(dialog.selectedIndex(), 0);
  EXPECT_EQ(models.At(0).packageUrl, "");
}

TEST_F(ModelDialogTest, EscapeGivesTwo) {
  Start();
  rig.window.Click(kIdCancel);
  EXPECT_EQ(rig.window.result, DialogResult::Cancel);
  EXPECT_EQ(dialog.selectedIndex(), -1);
}

TEST_F(ModelDialogTest, OkWithNothingSelectedGivesTwo) {
  Start();
  rig.window.ComboSetSelection(kCarrierCombo, -1);
  dialog.OnCommand(rig.window, kIdOk, 1);
  EXPECT_EQ(rig.window.result, DialogResult::Cancel);
  EXPECT_EQ(dialog.selectedIndex(), -1);
}

TEST_F(ModelDialogTest, BuiltInRowsStayForTheNextDialog) {
  Start();
  testing::FakeWindow second;
  ModelDialog again(models, rig.texts);
  second.LoadTemplate(kModelTemplate, LanguageSlot::English);
  second.Attach(&again);
  second.Init();
  EXPECT_EQ(models.Count(), 5);
  EXPECT_EQ(second.combos[kCarrierCombo].items.size(), 5u);
}

}  // namespace
}  // namespace pellumbra
