#include "app/setup_flow.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace pellumbra {
namespace {

// Steps that answer as the case says and log what was called.
class FakeSteps : public SetupSteps {
 public:
  DialogResult RunLicenceDialog() override {
    log.push_back("licence");
    return licence;
  }
  WatchResult RunConnectionWatcher() override {
    log.push_back("watcher");
    return watch;
  }
  bool ReadDeviceProfile(DeviceProfile& p) override {
    log.push_back("profile");
    p = profile;
    return profileRead;
  }
  std::optional<std::string> SelectPackage(DeviceProfile&, ModelList&) override {
    log.push_back("select");
    return url;
  }
  std::string Text(uint16_t id) override { return id == 1043 ? "Pocket PC" : "SmartPhone"; }
  std::string TemporaryFolder() override { return temp; }
  DialogResult RunDownload(const std::string& u, const std::string& path,
                           const std::string& label) override {
    log.push_back("download " + u + " " + path + " " + label);
    return download;
  }
  bool RunAppManager(const std::string& ini, const std::string& cab) override {
    log.push_back("appmanager " + ini + " " + cab);
    return handOff;
  }

  DialogResult licence = DialogResult::Ok;
  WatchResult watch{ConnectResult::Connected};
  DeviceProfile profile;
  bool profileRead = true;
  std::optional<std::string> url = "http://127.0.0.1/p.cab";
  std::string temp = "/tmp/";
  DialogResult download = DialogResult::Ok;
  bool handOff = true;
  std::vector<std::string> log;
};

struct FlowCase {
  const char* name;
  void (*arrange)(FakeSteps&);
  SetupOutcome outcome;
  std::vector<std::string> log;
};

class RunSetupTest : public ::testing::TestWithParam<FlowCase> {};

TEST_P(RunSetupTest, EndsWithTheStepsOutcome) {
  FakeSteps steps;
  GetParam().arrange(steps);
  EXPECT_EQ(RunSetup(steps), GetParam().outcome);
  EXPECT_EQ(steps.log, GetParam().log);
}

const std::string kDownload = "download http://127.0.0.1/p.cab /tmp/Pellumbra.cab Pocket PC";
const std::string kHandOff = "appmanager Pellumbra.ini Pellumbra.cab";

INSTANTIATE_TEST_SUITE_P(
    Steps, RunSetupTest,
    ::testing::Values(FlowCase{"CompleteRun",
                               [](FakeSteps&) {},
                               SetupOutcome::Finished,
                               {"licence", "watcher", "profile", "select", kDownload, kHandOff}},
                      FlowCase{"LicenceDeclined",
                               [](FakeSteps& s) { s.licence = DialogResult::Cancel; },
                               SetupOutcome::Abandoned,
                               {"licence"}},
                      FlowCase{"LicenceNotShown",
                               [](FakeSteps& s) { s.licence = DialogResult::NotShown; },
                               SetupOutcome::Abandoned,
                               {"licence"}},
                      FlowCase{"WaitCancelledByTheUser",
                               [](FakeSteps& s) { s.watch = {ConnectResult::Cancelled}; },
                               SetupOutcome::Finished,
                               {"licence", "watcher"}},
                      FlowCase{"RemoteApiDidNotStart",
                               [](FakeSteps& s) {
                                 s.watch = {ConnectResult::Cancelled, true};
                               },
                               SetupOutcome::Abandoned,
                               {"licence", "watcher"}},
                      FlowCase{"LinkFailed",
                               [](FakeSteps& s) { s.watch = {ConnectResult::LinkFailed}; },
                               SetupOutcome::Abandoned,
                               {"licence", "watcher"}},
                      FlowCase{"OtherWatcherResultGoesOn",
                               [](FakeSteps& s) { s.watch = {static_cast<ConnectResult>(-1)}; },
                               SetupOutcome::Finished,
                               {"licence", "watcher", "profile", "select", kDownload, kHandOff}},
                      FlowCase{"ActiveSyncKeyMissing",
                               [](FakeSteps& s) { s.profileRead = false; },
                               SetupOutcome::Abandoned,
                               {"licence", "watcher", "profile"}},
                      FlowCase{"NoPackage",
                               [](FakeSteps& s) { s.url.reset(); },
                               SetupOutcome::Abandoned,
                               {"licence", "watcher", "profile", "select"}},
                      FlowCase{"DownloadFailedOrCancelled",
                               [](FakeSteps& s) { s.download = DialogResult::Cancel; },
                               SetupOutcome::Abandoned,
                               {"licence", "watcher", "profile", "select", kDownload}},
                      FlowCase{"HandOffFailed",
                               [](FakeSteps& s) { s.handOff = false; },
                               SetupOutcome::Abandoned,
                               {"licence", "watcher", "profile", "select", kDownload, kHandOff}},
                      FlowCase{
                          "NoTemporaryFolderUsesThePlainName",
                          [](FakeSteps& s) { s.temp = ""; },
                          SetupOutcome::Finished,
                          {"licence", "watcher", "profile", "select",
                           "download http://127.0.0.1/p.cab Pellumbra.cab Pocket PC", kHandOff}}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

TEST(RunSetupExitCode, IsZeroOrMinusOne) {
  EXPECT_EQ(static_cast<int>(SetupOutcome::Finished), 0);
  EXPECT_EQ(static_cast<int>(SetupOutcome::Abandoned), -1);
}

struct LabelCase {
  DevicePlatform platform;
  const char* oem;
  const char* label;
};

class DeviceLabelTest : public ::testing::TestWithParam<LabelCase> {};

TEST_P(DeviceLabelTest, NamesTheHandheld) {
  FakeSteps steps;
  DeviceProfile profile;
  profile.platform = GetParam().platform;
  profile.oemText = GetParam().oem;
  EXPECT_EQ(DeviceLabel(profile, steps), GetParam().label);
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, DeviceLabelTest,
    ::testing::Values(LabelCase{DevicePlatform::PocketPc, "", "Pocket PC"},
                      LabelCase{DevicePlatform::Smartphone, "", "SmartPhone"},
                      LabelCase{DevicePlatform::Unknown, "", "SmartPhone"},
                      LabelCase{DevicePlatform::PocketPc, "HTC %s Wizard", "HTC %s Wizard"}),
    [](const auto& paramInfo) { return "Label" + std::to_string(paramInfo.index); });

}  // namespace
}  // namespace pellumbra
