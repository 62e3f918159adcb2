// The download dialog's own rules over the fake window, with a fake tick
// count; no worker runs unless a test starts one.
#include "download/download_dialog.h"

#include <gtest/gtest.h>

#include "download_harness.h"
#include "platform/posix/posix_file_system.h"
#include "platform/posix/posix_http_client.h"

namespace pellumbra {
namespace {

using testing::FakeSystem;
using testing::FakeUserInterface;
using testing::RecordingWindow;
using testing::TableResources;

class DownloadDialogTest : public ::testing::Test {
 protected:
  DownloadDialogTest() {
    window_.texts[kTitleControl] = "%s Download";
    window_.texts[kControlDeviceLine] = "Downloading %s install for your %s";
  }

  std::unique_ptr<DownloadDialog> Dialog(const std::string& label = "Pocket PC") {
    auto dialog = std::make_unique<DownloadDialog>(DownloadServices{texts_, http_, files_},
                                                   "https://127.0.0.1/Pellumbra.cab",
                                                   "/nonexistent/Pellumbra.cab", label);
    window_.Attach(dialog.get());
    return dialog;
  }

  // A progress report at the given tick.
  void Report(DownloadDialog& dialog, uint32_t tick, uint32_t done) {
    ui_.tick = tick;
    dialog.OnMessage(window_, kProgressMessage, done, dialog.expectedSize());
  }

  TableResources resources_;
  FakeUserInterface ui_;
  FakeSystem system_;
  Texts texts_{resources_, ui_, system_};
  PosixHttpClient http_;
  PosixFileSystem files_;
  RecordingWindow window_;
};

TEST_F(DownloadDialogTest, StartsCentredWithTitleIconDeviceLineAndAPostedStart) {
  auto dialog = Dialog("SmartPhone");
  window_.Init();
  EXPECT_EQ(window_.texts[kTitleControl], "Pellumbra(TM) Download");
  EXPECT_EQ(window_.texts[kControlDeviceLine],
            "Downloading Pellumbra(TM) install for your SmartPhone");
  EXPECT_EQ(window_.icon, kDownloadIcon);
  EXPECT_EQ(window_.centred, 1);
  EXPECT_TRUE(window_.topmost);
  auto posted = window_.Posted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_TRUE(posted[0].isCommand);
  EXPECT_EQ(posted[0].message, static_cast<unsigned>(kStartCommand));
  // The worker starts with the posted command, not before.
  EXPECT_TRUE(window_.texts[kControlSource].empty());
}

TEST_F(DownloadDialogTest, WithoutDeviceLabelTheLineIsHidden) {
  auto dialog = Dialog("");
  window_.Init();
  EXPECT_FALSE(window_.shown.at(kControlDeviceLine));
  EXPECT_EQ(window_.setTextCount[kControlDeviceLine], 0);
}

TEST_F(DownloadDialogTest, ALongDeviceLineIsCutToTheLinesLimit) {
  auto dialog = Dialog(std::string(400, 'x'));
  window_.Init();
  const std::string& line = window_.texts[kControlDeviceLine];
  EXPECT_EQ(line.size(), kWindowTextLimit);
  EXPECT_EQ(line.rfind("Downloading Pellumbra(TM) install for your xxx", 0), 0u);
}

struct TimeLeftCase {
  const char* name;
  const char* before;  // line 1007 before the second report
  uint32_t expected;   // the server's length, 0 for none
  uint32_t firstDone;
  uint32_t secondDone;
  uint32_t elapsed;  // milliseconds between the two reports
  const char* after;
  bool setsText;
};

class TimeLeftTest : public DownloadDialogTest,
                     public ::testing::WithParamInterface<TimeLeftCase> {};

TEST_P(TimeLeftTest, FollowsTheEstimateRules) {
  const TimeLeftCase& c = GetParam();
  auto dialog = Dialog();
  window_.Init();
  dialog->SetExpectedSize(c.expected);
  Report(*dialog, 5000, c.firstDone);
  EXPECT_TRUE(window_.texts[kControlTimeLeft].empty()) << "the first report shows no time";
  window_.texts[kControlTimeLeft] = c.before;
  window_.setTextCount.clear();
  Report(*dialog, 5000 + c.elapsed, c.secondDone);
  EXPECT_EQ(window_.texts[kControlTimeLeft], c.after);
  EXPECT_EQ(window_.setTextCount[kControlTimeLeft], c.setsText ? 1 : 0);
  EXPECT_EQ(window_.progressPosition[kControlProgressBar], c.secondDone);
}

INSTANTIATE_TEST_SUITE_P(
    Download, TimeLeftTest,
    ::testing::Values(TimeLeftCase{"SixtySecondsInSeconds", "", 61000, 500, 1000, 1000,
                                   "Time left: 60 sec", true},
                      TimeLeftCase{"SixtyOneSecondsInMinutes", "", 62000, 500, 1000, 1000,
                                   "Time left: 1 min 1 sec", true},
                      TimeLeftCase{"AnHour", "", 3601000, 500, 1000, 1000,
                                   "Time left: 60 min 0 sec", true},
                      TimeLeftCase{"AllArrived", "Time left: 3 sec", 1000, 500, 1000, 1000,
                                   "Time left: 0 sec", true},
                      TimeLeftCase{"SameTickChangesOnlyTheBar", "", 61000, 500, 1000, 0, "", false},
                      TimeLeftCase{"SameTextInOtherCaseIsNotSetAgain", "TIME LEFT: 60 SEC", 61000,
                                   500, 1000, 1000, "TIME LEFT: 60 SEC", false},
                      TimeLeftCase{"WithoutLengthStaysEmpty", "", 0, 500, 1000, 1000, "", false},
                      TimeLeftCase{"MoreThanAnnouncedEmptiesTheLine", "Time left: 1 sec", 800, 500,
                                   1000, 1000, "", true}),
    [](const ::testing::TestParamInfo<TimeLeftCase>& paramInfo) { return paramInfo.param.name; });

TEST_F(DownloadDialogTest, ASecondDownloadEstimatesFromItsOwnFirstReport) {
  {
    auto first = Dialog();
    window_.Init();
    first->SetExpectedSize(61000);
    Report(*first, 5000, 500);
    Report(*first, 6000, 1000);
  }
  window_.texts[kControlTimeLeft].clear();
  auto second = Dialog();
  window_.Init();
  second->SetExpectedSize(61000);
  Report(*second, 100000, 500);
  EXPECT_TRUE(window_.texts[kControlTimeLeft].empty());
  Report(*second, 101000, 1000);
  EXPECT_EQ(window_.texts[kControlTimeLeft], "Time left: 60 sec");
}

TEST_F(DownloadDialogTest, CancelWithoutWorkerEndsWithoutQuestion) {
  auto dialog = Dialog();
  window_.Init();
  window_.Click(kIdCancel);
  EXPECT_FALSE(window_.IsOpen());
  EXPECT_EQ(window_.result, DialogResult::Cancel);
  EXPECT_TRUE(ui_.Boxes().empty());
}

TEST_F(DownloadDialogTest, TheEnterKeysCommandWithoutWorkerDoesNotEndTheDialog) {
  auto dialog = Dialog();
  window_.Init();
  dialog->OnCommand(window_, kIdOk, kButtonClicked);
  EXPECT_TRUE(window_.IsOpen());
}

class NoThreadsUserInterface : public FakeUserInterface {
 public:
  class UnstartableThread : public WorkerThread {
   public:
    bool Start(std::function<int()>) override { return false; }
    bool HasEnded() const override { return true; }
    int ExitCode() const override { return -1; }
  };
  std::unique_ptr<WorkerThread> CreateWorkerThread() override {
    return std::make_unique<UnstartableThread>();
  }
};

TEST(DownloadDialogWithoutThreads, StaysOpenUntilCancelledWithoutQuestion) {
  TableResources resources;
  NoThreadsUserInterface ui;
  FakeSystem system;
  Texts texts(resources, ui, system);
  PosixHttpClient http;
  PosixFileSystem files;
  RecordingWindow window;
  DownloadDialog dialog({texts, http, files}, "https://127.0.0.1/Pellumbra.cab", "/nonexistent");
  window.Attach(&dialog);
  window.Init();
  window.DispatchAll();
  EXPECT_TRUE(window.IsOpen());
  EXPECT_EQ(window.texts[kControlSource], "Downloading from https://127.0.0.1/Pellumbra.cab");
  window.Click(kIdCancel);
  EXPECT_EQ(window.result, DialogResult::Cancel);
  EXPECT_TRUE(ui.Boxes().empty());
}

}  // namespace
}  // namespace pellumbra
