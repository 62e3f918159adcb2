#include "app/package_selection.h"

#include <gtest/gtest.h>

#include <deque>

#include "support/fake_platform.h"

namespace pellumbra {
namespace {

using testing::FakeSystem;
using testing::FakeUserInterface;
using testing::TableResources;

// A device type answer: platform and architecture, or a cancel.
struct DeviceTypeAnswer {
  DialogResult result;
  DevicePlatform platform;
  uint16_t architecture;
};

class ScriptedQuestions : public PackageQuestions {
 public:
  void ShowUnsupported() override { ++unsupported; }
  void RefreshModelList(ModelList& models) override {
    ++refreshes;
    for (const ModelEntry& e : serverRows) models.Append(e);
  }
  DialogResult RunModelDialog(ModelList& models, int& selectedIndex) override {
    ++modelDialogs;
    FillBuiltIns(models);
    selectedIndex = modelChoice;
    return modelResult;
  }
  DialogResult RunDeviceTypeDialog(uint16_t& architecture, DevicePlatform& platform,
                                   ModelList& models) override {
    ++deviceTypeDialogs;
    FillBuiltIns(models);
    if (deviceTypeAnswers.empty()) return DialogResult::Cancel;
    DeviceTypeAnswer a = deviceTypeAnswers.front();
    deviceTypeAnswers.pop_front();
    if (a.result == DialogResult::Ok) {
      platform = a.platform;
      architecture = a.architecture;
    }
    return a.result;
  }

  // As the dialogs do: an empty list gets rows before it is shown.
  void FillBuiltIns(ModelList& models) {
    if (models.Empty()) models.Append({"Built-in", "built-in-url"});
  }

  std::vector<ModelEntry> serverRows;
  DialogResult modelResult = DialogResult::Ok;
  int modelChoice = 0;
  std::deque<DeviceTypeAnswer> deviceTypeAnswers;
  int unsupported = 0, refreshes = 0, modelDialogs = 0, deviceTypeDialogs = 0;
};

DeviceProfile Profile(uint16_t architecture, DevicePlatform platform, uint32_t major,
                      std::string oem = "") {
  DeviceProfile p;
  p.systemInfo.wProcessorArchitecture = architecture;
  p.systemInfo.wReserved = 0xBEEF;
  p.osVersion.dwMajorVersion = major;
  p.platform = platform;
  p.oemText = std::move(oem);
  return p;
}

const std::string kBase = PELLUMBRA_TEST_BASE;

struct SelectionCase {
  const char* name;
  LanguageSlot slot;
  DeviceProfile profile;
  std::string expectedUrl;  // empty: the run is abandoned
  int unsupportedMessages;
  int deviceTypeDialogs;
};

class SelectPackageTest : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(SelectPackageTest, DecidesFromTheProfile) {
  const SelectionCase& c = GetParam();
  TableResources resources(c.slot);
  FakeUserInterface ui;
  FakeSystem system;
  Texts texts(resources, ui, system);
  ScriptedQuestions questions;  // every device type question is cancelled
  DeviceProfile profile = c.profile;
  ModelList models;
  auto url = SelectPackage(profile, models, texts, questions);
  EXPECT_EQ(url.value_or(""), c.expectedUrl);
  EXPECT_EQ(questions.unsupported, c.unsupportedMessages);
  EXPECT_EQ(questions.deviceTypeDialogs, c.deviceTypeDialogs);
  EXPECT_EQ(questions.modelDialogs, 0);
  EXPECT_EQ(profile.oemText, c.profile.oemText);  // searched in a copy
}

constexpr auto kPpc = DevicePlatform::PocketPc;
constexpr auto kSp = DevicePlatform::Smartphone;
constexpr auto kUnknown = DevicePlatform::Unknown;
const LanguageSlot kEn = LanguageSlot::English, kDe = LanguageSlot::German,
                   kFr = LanguageSlot::French;

INSTANTIATE_TEST_SUITE_P(
    Profiles, SelectPackageTest,
    ::testing::Values(
        SelectionCase{"Wm5PocketPc", kEn, Profile(5, kPpc, 5),
                      kBase + "/webinstall/PocketPC/Pellumbra_PPC_WM5.CAB", 0, 0},
        SelectionCase{"Wm6PocketPcGerman", kDe, Profile(5, kPpc, 6),
                      kBase + "/webinstall/PocketPC/Pellumbra_PPC_WM5_GRE.CAB", 0, 0},
        SelectionCase{"Wm5PocketPcFrench", kFr, Profile(5, kPpc, 5),
                      kBase + "/webinstall/PocketPC/Pellumbra_PPC_WM5_FRE.CAB", 0, 0},
        SelectionCase{"Wm5TreoGetsTheGeneralPackage", kEn, Profile(5, kPpc, 5, "Palm Treo 700w"),
                      kBase + "/webinstall/PocketPC/Pellumbra_PPC_WM5.CAB", 0, 0},
        SelectionCase{"PocketPc2003", kEn, Profile(5, kPpc, 4, "HTC Himalaya"),
                      kBase + "/webinstall/PocketPC/Pellumbra_PPC.CAB", 0, 0},
        SelectionCase{"PocketPc2002", kEn, Profile(5, kPpc, 3),
                      kBase + "/webinstall/PocketPC/Pellumbra_PPC.CAB", 0, 0},
        SelectionCase{"PocketPc2003German", kDe, Profile(5, kPpc, 4),
                      kBase + "/webinstall/PocketPC/Pellumbra_PPC_GRE.CAB", 0, 0},
        SelectionCase{"PocketPc2003French", kFr, Profile(5, kPpc, 4),
                      kBase + "/webinstall/PocketPC/Pellumbra_PPC_FRE.CAB", 0, 0},
        SelectionCase{"PalmLowerCase", kEn, Profile(5, kPpc, 4, "palmOne"),
                      kBase + "/webinstall/PocketPC/PellumbraTreoPocketPC.cab", 0, 0},
        SelectionCase{"TreoInsideAWord", kEn, Profile(5, kPpc, 4, "XTreo650Y"),
                      kBase + "/webinstall/PocketPC/PellumbraTreoPocketPC.cab", 0, 0},
        SelectionCase{"TreoMixedCaseAtEnd", kEn, Profile(5, kPpc, 3, "Device tReO"),
                      kBase + "/webinstall/PocketPC/PellumbraTreoPocketPC.cab", 0, 0},
        SelectionCase{"PalmWithGermanTableAsksAgain", kDe, Profile(5, kPpc, 4, "Palm"), "", 0, 1},
        SelectionCase{"TreoWithFrenchTableAsksAgain", kFr, Profile(5, kPpc, 4, "Treo"), "", 0, 1},
        SelectionCase{"PocketPcBelowThree", kEn, Profile(5, kPpc, 2), "", 1, 0},
        SelectionCase{"Smartphone5", kEn, Profile(5, kSp, 5),
                      kBase + "/webinstall/SP/PBSmartphone_WM5.CAB", 0, 0},
        SelectionCase{"MipsIsUnsupported", kEn, Profile(1, kPpc, 4), "", 1, 0},
        SelectionCase{"ShxIsUnsupported", kEn, Profile(4, kSp, 5), "", 1, 0},
        SelectionCase{"UnknownArchitectureAsks", kEn, Profile(0, kPpc, 5), "", 0, 1},
        SelectionCase{"OtherArchitectureAsks", kEn, Profile(6, kPpc, 5), "", 0, 1},
        SelectionCase{"UnknownPlatformAsks", kEn, Profile(5, kUnknown, 5), "", 0, 1}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

class SelectPackageQuestionsTest : public ::testing::Test {
 protected:
  std::optional<std::string> Select(DeviceProfile& profile) {
    return SelectPackage(profile, models, texts, questions);
  }
  TableResources resources;
  FakeUserInterface ui;
  FakeSystem system;
  Texts texts{resources, ui, system};
  ScriptedQuestions questions;
  ModelList models;
};

TEST_F(SelectPackageQuestionsTest, OldSmartphoneRefreshesOnceAndUsesTheChosenRow) {
  questions.serverRows = {{"Model A", "http://127.0.0.1/a.cab"}, {"Model B", "url b as written"}};
  questions.modelChoice = 1;
  DeviceProfile profile = Profile(5, kSp, 4);
  EXPECT_EQ(Select(profile).value_or(""), "url b as written");
  EXPECT_EQ(questions.refreshes, 1);
  EXPECT_EQ(questions.modelDialogs, 1);
}

TEST_F(SelectPackageQuestionsTest, CancelledOrEmptyModelChoiceAbandons) {
  for (auto [result, choice] : {std::pair{DialogResult::Cancel, 0}, std::pair{DialogResult::Ok, -1},
                                std::pair{DialogResult::NotShown, 0}}) {
    questions.modelResult = result;
    questions.modelChoice = choice;
    DeviceProfile profile = Profile(5, kSp, 3);
    EXPECT_FALSE(Select(profile)) << static_cast<int>(result) << "/" << choice;
  }
  EXPECT_EQ(questions.deviceTypeDialogs, 0);
}

TEST_F(SelectPackageQuestionsTest, ModelRowWithoutUrlLeadsToTheDeviceTypeQuestion) {
  questions.serverRows = {{"No package", ""}};
  questions.deviceTypeAnswers = {{DialogResult::Ok, kPpc, 5}};
  DeviceProfile profile = Profile(5, kSp, 4);
  profile.osVersion.dwMajorVersion = 4;
  // Pocket PC, ARM, OS 4 after the answer.
  EXPECT_EQ(Select(profile).value_or(""), kBase + "/webinstall/PocketPC/Pellumbra_PPC.CAB");
  EXPECT_EQ(questions.deviceTypeDialogs, 1);
  EXPECT_EQ(questions.refreshes, 1);
}

TEST_F(SelectPackageQuestionsTest, DeviceTypeAnswerDecidesByTheRealOsVersion) {
  for (auto [major, url] : {std::pair{5u, "/webinstall/PocketPC/Pellumbra_PPC_WM5.CAB"},
                            std::pair{4u, "/webinstall/PocketPC/Pellumbra_PPC.CAB"}}) {
    questions.deviceTypeAnswers = {{DialogResult::Ok, kPpc, kArchitectureArm}};
    DeviceProfile profile = Profile(0, kPpc, major);
    EXPECT_EQ(Select(profile).value_or(""), kBase + url);
    EXPECT_EQ(profile.systemInfo.wProcessorArchitecture, kArchitectureArm);
    EXPECT_EQ(profile.systemInfo.wReserved, 0xBEEF);  // only the 16 bits are written
  }
}

TEST_F(SelectPackageQuestionsTest, DeviceTypeAnswersMipsOrSh3AreUnsupported) {
  for (uint16_t architecture : {kArchitectureMips, kArchitectureShx}) {
    questions.deviceTypeAnswers = {{DialogResult::Ok, kPpc, architecture}};
    DeviceProfile profile = Profile(0, kUnknown, 4);
    EXPECT_FALSE(Select(profile));
  }
  EXPECT_EQ(questions.unsupported, 2);
}

TEST_F(SelectPackageQuestionsTest, QuestionRepeatsUntilAnAnswerLeadsToAPackage) {
  // OK with nothing chosen leaves the profile as it was, twice; then Smartphone.
  questions.deviceTypeAnswers = {{DialogResult::Ok, kUnknown, 0},
                                 {DialogResult::Ok, kUnknown, 0},
                                 {DialogResult::Ok, kSp, kArchitectureArm}};
  DeviceProfile profile = Profile(0, kUnknown, 5);
  EXPECT_EQ(Select(profile).value_or(""), kBase + "/webinstall/SP/PBSmartphone_WM5.CAB");
  EXPECT_EQ(questions.deviceTypeDialogs, 3);
  EXPECT_EQ(questions.refreshes, 1);  // the server's list is asked for once per run
}

TEST_F(SelectPackageQuestionsTest, SmartphoneAnswerForAnOldPhoneAsksForTheModel) {
  questions.deviceTypeAnswers = {{DialogResult::Ok, kSp, kArchitectureArm}};
  DeviceProfile profile = Profile(0, kUnknown, 4);
  EXPECT_EQ(Select(profile).value_or(""), "built-in-url");
  EXPECT_EQ(questions.modelDialogs, 1);
}

TEST_F(SelectPackageQuestionsTest, RefreshIsSkippedWhenTheListHasRows) {
  models.Append({"Kept", "kept-url"});
  DeviceProfile profile = Profile(5, kSp, 4);
  EXPECT_EQ(Select(profile).value_or(""), "kept-url");
  EXPECT_EQ(questions.refreshes, 0);
}

}  // namespace
}  // namespace pellumbra
