#include "resources/dialog_templates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "resources/resource_data.h"

namespace pellumbra {
namespace {

struct TemplateCase {
  const char* name;
  int id;
  const char* font;
  DialogRect sizes[kLanguageSlotCount];  // English, German, French
  bool visibleAtStart;
  bool closeBox;
};

class DialogTemplateTest : public ::testing::TestWithParam<TemplateCase> {};

TEST_P(DialogTemplateTest, HasItsSizeFontAndFrameInEveryLanguage) {
  const TemplateCase& c = GetParam();
  const DialogTemplate* t = FindDialogTemplate(c.id);
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(t->fontName, c.font);
  EXPECT_EQ(t->fontPoints, 8);
  for (int lang = 0; lang < kLanguageSlotCount; ++lang) {
    EXPECT_EQ(t->rects[lang].width, c.sizes[lang].width) << lang;
    EXPECT_EQ(t->rects[lang].height, c.sizes[lang].height) << lang;
    EXPECT_NE(std::string(t->titles[lang]), "") << lang;
  }
  EXPECT_EQ((t->style & kDialogVisible) != 0, c.visibleAtStart);
  EXPECT_EQ((t->style & kDialogSysMenu) != 0, c.closeBox);
}

INSTANTIATE_TEST_SUITE_P(
    Templates, DialogTemplateTest,
    ::testing::Values(TemplateCase{"Licence",
                                   136,
                                   "MS Sans Serif",
                                   {{0, 0, 253, 215}, {0, 0, 253, 215}, {0, 0, 253, 215}},
                                   true,
                                   false},
                      TemplateCase{"DeviceType",
                                   107,
                                   "MS Shell Dlg",
                                   {{0, 0, 259, 156}, {0, 0, 259, 156}, {0, 0, 259, 164}},
                                   true,
                                   false},
                      TemplateCase{"Model",
                                   105,
                                   "MS Shell Dlg",
                                   {{0, 0, 207, 65}, {0, 0, 243, 65}, {0, 0, 207, 65}},
                                   true,
                                   false},
                      TemplateCase{"Connect",
                                   102,
                                   "MS Shell Dlg",
                                   {{0, 0, 342, 60}, {0, 0, 342, 60}, {0, 0, 355, 60}},
                                   false,
                                   false},
                      TemplateCase{"Download",
                                   106,
                                   "MS Sans Serif",
                                   {{0, 0, 305, 137}, {0, 0, 305, 137}, {0, 0, 305, 137}},
                                   true,
                                   true}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

const ControlTemplate* FindControl(int templateId, int controlId) {
  for (const ControlTemplate& c : FindDialogTemplate(templateId)->controls)
    if (c.id == controlId) return &c;
  return nullptr;
}

TEST(DialogTemplateTest, KeepsTheExactCharactersOfEveryLanguage) {
  const int de = static_cast<int>(LanguageSlot::German),
            fr = static_cast<int>(LanguageSlot::French);
  EXPECT_STREQ(FindDialogTemplate(107)->titles[de], "Windows Mobile-Gerät");
  EXPECT_STREQ(FindControl(102, 1000)->texts[fr],
               "Veuillez connecter l’appareil portable à votre ordinateur...");
  EXPECT_STREQ(FindDialogTemplate(106)->titles[fr], "Téléchargement d’%s");
  EXPECT_STREQ(FindControl(136, 1)->texts[fr], "J'accepte");
  EXPECT_STREQ(FindControl(107, 1009)->texts[de], "S&H3");
}

TEST(DialogTemplateTest, DownloadControlsStandWhereTheLayoutPutsThem) {
  struct Expected {
    int id;
    DialogRect rect;
  } expected[] = {{1008, {15, 18, 273, 16}},
                  {1006, {14, 40, 272, 17}},
                  {1005, {14, 61, 275, 14}},
                  {1007, {14, 85, 273, 8}},
                  {2, {127, 110, 50, 14}}};
  for (const auto& e : expected) {
    const ControlTemplate* c = FindControl(106, e.id);
    ASSERT_NE(c, nullptr) << e.id;
    for (const DialogRect& r : c->rects) {
      EXPECT_EQ(r.x, e.rect.x) << e.id;
      EXPECT_EQ(r.y, e.rect.y) << e.id;
      EXPECT_EQ(r.width, e.rect.width) << e.id;
      EXPECT_EQ(r.height, e.rect.height) << e.id;
    }
  }
  EXPECT_EQ(FindControl(106, 1005)->kind, ControlKind::ProgressBar);
  EXPECT_EQ(FindControl(106, 1005)->style & kStyleSmooth, kStyleSmooth);
}

TEST(DialogTemplateTest, UnknownIdHasNoTemplate) { EXPECT_EQ(FindDialogTemplate(999), nullptr); }

}  // namespace
}  // namespace pellumbra

namespace pellumbra {
namespace {

// The licence is the same English text in every language, while its
// dialog's buttons are translated: a text that named a button would be
// wrong in two of them.
TEST(LicenceTextTest, NamesNoButtonOfItsDialog) {
  const DialogTemplate* licence = FindDialogTemplate(136);
  ASSERT_NE(licence, nullptr);
  const std::string text(LicenceText());
  for (const ControlTemplate& control : licence->controls) {
    if (control.kind != ControlKind::PushButton && control.kind != ControlKind::DefaultPushButton)
      continue;
    for (const char* label : control.texts) {
      std::string plain(label);
      plain.erase(std::remove(plain.begin(), plain.end(), '&'), plain.end());
      EXPECT_EQ(text.find(plain), std::string::npos) << plain;
    }
  }
}

}  // namespace
}  // namespace pellumbra
