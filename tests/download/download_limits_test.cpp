// The download against servers that misbehave: every phase has a limit and
// every response whose end is in doubt fails, and a confirmed Cancel ends
// any phase at once. The real HTTP client, with limits shortened to
// fractions of a second, against the hostile loopback server.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "download/download_dialog.h"
#include "download_harness.h"
#include "support/hostile_server.h"
#include "platform/posix/posix_http_client.h"
#include "platform/posix/posix_system.h"
#include "platform/posix/posix_file_system.h"

namespace pellumbra {
namespace {

using namespace std::chrono_literals;
using testing::FakeUserInterface;
using testing::HostileServer;
using testing::RecordingWindow;
using testing::TableResources;
using testing::TempFolder;
using Clock = std::chrono::steady_clock;
using enum DialogResult;

// The limits of the client under test: the 60 s of a real run, shortened.
constexpr auto kLimit = 400ms;
// Generous on a busy machine; a limit that did not work would take 60 s or
// for ever.
constexpr auto kEndsWithin = 10s;
// A Cancel ends the transfer within a second; the bound leaves room for a
// loaded machine.
constexpr auto kCancelEndsWithin = 2s;

const std::string kTimedOut = "Failed to send HTTP request.. Error 12002. Timeout was reached";
const std::string kRefused = "Failed to send HTTP request.. Error 12152. Weird server reply";

class DownloadLimitsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new HostileServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  DownloadLimitsTest() : package_(folder_.Path("Pellumbra.cab")) {
    ui_.runModal = [this](DialogController& dialog) { return RunDialogLoop(window_, dialog); };
  }

  DialogResult Download(HttpClient& http, const std::string& url) {
    DownloadDialog dialog({texts_, http, files_}, url, package_, "Pocket PC");
    return dialog.RunModal(nullptr);
  }

  std::vector<std::string> BoxTexts() {
    std::vector<std::string> texts;
    for (const auto& box : ui_.Boxes()) texts.push_back(box.text);
    return texts;
  }

  static HostileServer* server_;
  TableResources resources_;
  FakeUserInterface ui_;
  PosixSystem system_;
  Texts texts_{resources_, ui_, system_};
  PosixFileSystem files_;
  TempFolder folder_;
  std::string package_;
  RecordingWindow window_;
};

HostileServer* DownloadLimitsTest::server_ = nullptr;

struct HostileCase {
  std::string name;
  std::string path;
  DialogResult result;
  std::vector<std::string> boxes;
  bool endedByLimit;  // not before the limit has run out
};

class HostileServerTest : public DownloadLimitsTest,
                          public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileServerTest, FailsInTimeAndLeavesNoFile) {
  const HostileCase& c = GetParam();
  // A rate floor of 100 bytes a second; the dripping body brings 20.
  PosixHttpClient http({}, HttpLimits{kLimit, kLimit, kLimit, 100});
  const auto start = Clock::now();
  EXPECT_EQ(Download(http, server_->Url(c.path)), c.result);
  const auto took = Clock::now() - start;
  EXPECT_LT(took, kEndsWithin);
  if (c.endedByLimit) {
    EXPECT_GE(took, kLimit);
  }
  EXPECT_EQ(BoxTexts(), c.boxes);
  EXPECT_EQ(std::filesystem::exists(package_), c.result == DialogResult::Ok);
}

INSTANTIATE_TEST_SUITE_P(
    Download, HostileServerTest,
    ::testing::Values(
        HostileCase{"EndlessHeaderFields", "/endless-headers", Cancel, {kRefused}, false},
        HostileCase{"EndlessHeaderLine", "/endless-header-line", Cancel, {kRefused}, false},
        HostileCase{"EndlessInterimResponses", "/endless-interim", Cancel, {kRefused}, false},
        HostileCase{"UnparsableStatus", "/unparsable-status", Cancel, {kRefused}, false},
        HostileCase{"TrickledHeaders", "/trickled-headers", Cancel, {kTimedOut}, true},
        HostileCase{"SilenceAfterTheStatusLine", "/silent-after-status", Cancel, {kTimedOut}, true},
        HostileCase{"SilenceAfterTheHeaders",
                    "/silent-after-headers",
                    Cancel,
                    {"Download failed.. Error 12002. Timeout was reached"},
                    true},
        HostileCase{"BodyBelowTheRateFloor",
                    "/dripping-body",
                    Cancel,
                    {"Download failed.. Error 12002. Timeout was reached"},
                    true},
        HostileCase{"NegativeLength", "/length/-1", Cancel, {kRefused}, false},
        HostileCase{"LengthWithLetters", "/length/5abc", Cancel, {kRefused}, false},
        HostileCase{
            "LengthOf23Digits", "/length/12345678901234567890123", Cancel, {kRefused}, false},
        // Beyond the 63 bits that curl takes: its body would run to the close.
        HostileCase{"LengthOf2To63", "/length/9223372036854775808", Cancel, {kRefused}, false},
        HostileCase{"LengthOf19Nines", "/length/9999999999999999999", Cancel, {kRefused}, false},
        HostileCase{"EmptyLength", "/length/", Cancel, {kRefused}, false},
        HostileCase{"ListOfDifferentLengths", "/length/3%2C5", Cancel, {kRefused}, false},
        HostileCase{"ListOfTheSameLength", "/length/3%2C3", Ok, {}, false},
        HostileCase{"ValidLengthThenX", "/length-then-x", Cancel, {kRefused}, false},
        HostileCase{"TwoDifferentLengths", "/lengths/3/5", Cancel, {kRefused}, false},
        HostileCase{"TheSameLengthTwice", "/lengths/3/3", Ok, {}, false},
        HostileCase{"ChunkedBesideALength", "/chunked-and-length", Cancel, {kRefused}, false},
        HostileCase{"ChunkSizeOverflows",
                    "/chunk-size-overflow",
                    Cancel,
                    {"Failed to send HTTP request.. Error 12031. Failure when receiving data from "
                     "the peer"},
                    false},
        HostileCase{"CloseInTheHeaders", "/close-in-headers", Cancel, {kRefused}, false}),
    [](const ::testing::TestParamInfo<HostileCase>& paramInfo) { return paramInfo.param.name; });

enum class Phase { Connect, TlsHandshake, HeaderWait, Body };

struct CancelCase {
  std::string name;
  Phase phase;
};

class CancelInEveryPhaseTest : public DownloadLimitsTest,
                               public ::testing::WithParamInterface<CancelCase> {
 protected:
  std::string UrlOf(Phase phase) const {
    switch (phase) {
      case Phase::Connect:
        return server_->UnansweredUrl();
      case Phase::TlsHandshake:
        return server_->SilentTlsUrl();
      case Phase::HeaderWait:
        return server_->Url("/silent");
      case Phase::Body:
        break;
    }
    return server_->Url("/silent-after-headers");
  }
};

// With the real limits of 60 s only the Cancel can end these waits.
TEST_P(CancelInEveryPhaseTest, EndsWithinASecondWithoutAnErrorBox) {
  const Phase phase = GetParam().phase;
  PosixHttpClient http;
  ui_.answers.push_back(kIdYes);
  std::optional<Clock::time_point> cancelled;
  std::thread user([&] {
    // Long enough to be in the phase: the server answers at once up to it.
    std::this_thread::sleep_for(300ms);
    cancelled = Clock::now();
    window_.PostCommand(kIdCancel);
  });
  const DialogResult result = Download(http, UrlOf(phase));
  const auto ended = Clock::now();
  user.join();
  EXPECT_EQ(result, DialogResult::Cancel);
  EXPECT_LT(ended - *cancelled, kCancelEndsWithin);
  ASSERT_EQ(ui_.Boxes().size(), 1u);  // the question only
  EXPECT_EQ(ui_.Boxes()[0].flags, kConfirmFlags);
  EXPECT_EQ(window_.Reports().empty(), phase != Phase::Body);
  EXPECT_FALSE(std::filesystem::exists(package_));
}

INSTANTIATE_TEST_SUITE_P(Download, CancelInEveryPhaseTest,
                         ::testing::Values(CancelCase{"WhileConnecting", Phase::Connect},
                                           CancelCase{"DuringTheTlsHandshake", Phase::TlsHandshake},
                                           CancelCase{"WhileWaitingForHeaders", Phase::HeaderWait},
                                           CancelCase{"DuringTheBody", Phase::Body}),
                         [](const ::testing::TestParamInfo<CancelCase>& paramInfo) {
                           return paramInfo.param.name;
                         });

}  // namespace
}  // namespace pellumbra
