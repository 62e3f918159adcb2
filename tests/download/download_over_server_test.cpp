// The download dialog and its worker against a real server on loopback,
// with the real HTTP client and real files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "download/download_dialog.h"
#include "download/download_worker.h"
#include "download_harness.h"
#include "platform/posix/posix_file_system.h"
#include "platform/posix/posix_http_client.h"
#include "platform/posix/posix_system.h"
#include "support/file_contents.h"
#include "support/test_server.h"

namespace pellumbra {
namespace {

using testing::FakeUserInterface;
using testing::RecordingWindow;
using testing::TableResources;
using testing::TempFolder;
using testing::TestServer;
using Texts_ = std::vector<std::string>;
using enum DialogResult;

constexpr char kErrorCaption[] = "Vantrel Download Error";

// The file's bytes, or nothing where no file stands.
std::optional<std::string> ReadFile(const std::string& path) {
  if (!std::filesystem::exists(path)) return std::nullopt;
  return testing::ReadWholeFile(path);
}

class DownloadOverServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new TestServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  DownloadOverServerTest() : http_(server_->CaFile()), package_(folder_.Path("Pellumbra.cab")) {
    ui_.runModal = [this](DialogController& dialog) {
      return RunDialogLoop(window_, dialog, afterEach_);
    };
    // A package of an earlier run: every outcome replaces it.
    std::ofstream(package_) << "an earlier package";
  }

  DialogResult Download(const std::string& url, HttpClient* http = nullptr,
                        FileSystem* files = nullptr) {
    DownloadDialog dialog({texts_, http ? *http : http_, files ? *files : files_}, url, package_,
                          "Pocket PC");
    return dialog.RunModal(nullptr);
  }

  // The texts of the worker's error boxes.
  std::vector<std::string> ErrorBoxes() {
    std::vector<std::string> texts;
    for (const auto& box : ui_.Boxes()) {
      EXPECT_EQ(box.caption, kErrorCaption);
      EXPECT_EQ(box.flags, kErrorFlags);
      EXPECT_EQ(box.owner, nullptr);
      texts.push_back(box.text);
    }
    return texts;
  }

  static TestServer* server_;
  TableResources resources_;
  FakeUserInterface ui_;
  PosixSystem system_;
  Texts texts_{resources_, ui_, system_};
  PosixHttpClient http_;
  PosixFileSystem files_;
  TempFolder folder_;
  std::string package_;
  RecordingWindow window_;
  std::function<void()> afterEach_;
};

TestServer* DownloadOverServerTest::server_ = nullptr;

enum class Listener { Http, Https, UnknownCa, WrongName, Refused, Given };

struct ServerCase {
  std::string name;
  Listener listener;
  std::string path;  // the whole URL for Listener::Given
  DialogResult result;
  std::vector<std::string> boxes;   // the texts shown, under the error caption
  std::optional<std::string> file;  // the package afterwards; nothing: no file
};

class ServerBehaviourTest : public DownloadOverServerTest,
                            public ::testing::WithParamInterface<ServerCase> {
 protected:
  std::string UrlOf(const ServerCase& c) const {
    switch (c.listener) {
      case Listener::Http:
        return server_->HttpUrl(c.path);
      case Listener::Https:
        return server_->HttpsUrl(c.path);
      case Listener::UnknownCa:
        return server_->UnknownCaUrl(c.path);
      case Listener::WrongName:
        return server_->WrongNameUrl(c.path);
      case Listener::Refused:
        return server_->RefusedUrl(c.path);
      case Listener::Given:
        break;
    }
    return c.path;
  }
};

TEST_P(ServerBehaviourTest, GivesTheResultTheMessageAndNoPartialPackage) {
  const ServerCase& c = GetParam();
  EXPECT_EQ(Download(UrlOf(c)), c.result);
  EXPECT_EQ(ErrorBoxes(), c.boxes);
  std::optional<std::string> file = ReadFile(package_);
  ASSERT_EQ(file.has_value(), c.file.has_value());
  if (file) {
    EXPECT_EQ(file->size(), c.file->size());
    EXPECT_TRUE(*file == *c.file);
  }
}

const std::string kBody = TestServer::BodyText(TestServer::kFileSize);
const std::string kNoSize =
    "Failed to Get size of the object.. Error 12150. The server sent no such header.";

INSTANTIATE_TEST_SUITE_P(
    Download, ServerBehaviourTest,
    ::testing::Values(
        ServerCase{"File", Listener::Http, "/file.cab", Ok, {}, kBody},
        ServerCase{"FileOverHttps", Listener::Https, "/file.cab", Ok, {}, kBody},
        ServerCase{"WithoutLength", Listener::Http, "/no-length.cab", Ok, {kNoSize}, kBody},
        ServerCase{"Chunked", Listener::Https, "/chunked.cab", Ok, {kNoSize}, kBody},
        ServerCase{"Empty", Listener::Http, "/empty.cab", Ok, {}, ""},
        ServerCase{"EmptyPage", Listener::Http, "/empty.html", Cancel, {""}, {}},
        ServerCase{
            "ExactlyOneBlock", Listener::Http, "/block.cab", Ok, {}, TestServer::BodyText(10240)},
        ServerCase{"NotFoundPage",
                   Listener::Http,
                   "/status/404/html",
                   Cancel,
                   {TestServer::ErrorPage(404)},
                   {}},
        ServerCase{"NotFoundPageUpperCaseWithCharset",
                   Listener::Https,
                   "/status/404/html-upper",
                   Cancel,
                   {TestServer::ErrorPage(404)},
                   {}},
        ServerCase{"ServerErrorPageMixedCase",
                   Listener::Http,
                   "/status/500/html-mixed",
                   Cancel,
                   {TestServer::ErrorPage(500)},
                   {}},
        ServerCase{"NotFoundAsPlainText",
                   Listener::Http,
                   "/status/404/plain",
                   Cancel,
                   {"Download failed.. Error 404. Not Found"},
                   {}},
        ServerCase{"ServerErrorAsPlainText",
                   Listener::Https,
                   "/status/500/plain",
                   Cancel,
                   {"Download failed.. Error 500. Internal Server Error"},
                   {}},
        ServerCase{"PageInsteadOfTheFile",
                   Listener::Http,
                   "/page.html",
                   Cancel,
                   {TestServer::ErrorPage(200)},
                   {}},
        ServerCase{"PageSentAsPlainText",
                   Listener::Http,
                   "/page-as-plain.cab",
                   Ok,
                   {},
                   TestServer::ErrorPage(200)},
        ServerCase{
            "ContentTypeTooLongForItsBuffer", Listener::Http, "/long-type.cab", Ok, {}, kBody},
        ServerCase{"CutShort",
                   Listener::Http,
                   "/cut-short.cab",
                   Cancel,
                   {"Download failed.. Error 12918. Transferred a partial file"},
                   {}},
        ServerCase{"ChunkedCutShort",
                   Listener::Http,
                   "/cut-chunked.cab",
                   Cancel,
                   {kNoSize, "Download failed.. Error 12918. Transferred a partial file"},
                   {}},
        ServerCase{"RedirectToAnotherPath", Listener::Https, "/redirect/here", Ok, {}, kBody},
        ServerCase{"RedirectOffHttps",
                   Listener::Https,
                   "/redirect/to-plain-http",
                   Cancel,
                   {"Failed to send HTTP request.. Error 12006. Unsupported protocol"},
                   {}},
        ServerCase{
            "RedirectsInACircle",
            Listener::Https,
            "/redirect/circle",
            Cancel,
            {"Failed to send HTTP request.. Error 12156. Number of redirects hit maximum amount"},
            {}},
        ServerCase{"RefusedPort",
                   Listener::Refused,
                   "/file.cab",
                   Cancel,
                   {"Failed to send HTTP request.. Error 12029. Couldn't connect to server"},
                   {}},
        ServerCase{"UnknownCa",
                   Listener::UnknownCa,
                   "/file.cab",
                   Cancel,
                   {"Failed to send HTTP request.. Error 12045. SSL peer certificate or SSH "
                    "remote key was not OK"},
                   {}},
        ServerCase{"CertificateForAnotherHost",
                   Listener::WrongName,
                   "/file.cab",
                   Cancel,
                   {"Failed to send HTTP request.. Error 12038. SSL peer certificate or SSH "
                    "remote key was not OK"},
                   {}},
        ServerCase{"PlainHttpToAnotherHost",
                   Listener::Given,
                   "http://downloads.pellumbra.invalid/Pellumbra.cab",
                   Cancel,
                   {"Failed to get download URL.. Error 12006. Unsupported protocol"},
                   {}},
        ServerCase{"OtherScheme",
                   Listener::Given,
                   "ftp://127.0.0.1/Pellumbra.cab",
                   Cancel,
                   {"Failed to get download URL.. Error 12006. Unsupported protocol"},
                   {}},
        ServerCase{"NotAUrl",
                   Listener::Given,
                   "Pellumbra.cab",
                   Cancel,
                   {"Failed to get download URL.. Error 12005. URL using bad/illegal format or "
                    "missing URL"},
                   {}},
        ServerCase{"HostTooLongForItsBuffer",
                   Listener::Given,
                   "https://" + std::string(256, 'h') + "/Pellumbra.cab",
                   Cancel,
                   {"Failed to get download URL.. Error 122. The text does not fit its buffer."},
                   {}},
        ServerCase{"UrlTooLongToKeep",
                   Listener::Given,
                   "https://127.0.0.1/" + std::string(1030, 'p'),
                   Cancel,
                   {"Failed to get download URL.. Error 12005. URL using bad/illegal format or "
                    "missing URL"},
                   {}}),
    [](const ::testing::TestParamInfo<ServerCase>& paramInfo) { return paramInfo.param.name; });

TEST_F(DownloadOverServerTest, ReportsEveryBlockAndSetsTheRangeFirst) {
  EXPECT_EQ(Download(server_->HttpUrl("/file.cab")), DialogResult::Ok);
  auto reports = window_.Reports();
  ASSERT_FALSE(reports.empty());
  uint32_t previous = 0;
  for (const auto& report : reports) {
    EXPECT_GT(report.received, previous);
    EXPECT_LE(report.received - previous, kTransferBufferSize);
    EXPECT_EQ(report.expected, TestServer::kFileSize);
    previous = report.received;
  }
  EXPECT_EQ(previous, TestServer::kFileSize);
  EXPECT_EQ(window_.progressRange[kControlProgressBar], TestServer::kFileSize);
  EXPECT_EQ(window_.progressPosition[kControlProgressBar], TestServer::kFileSize);
}

TEST_F(DownloadOverServerTest, ExactlyOneBlockIsReportedOnce) {
  EXPECT_EQ(Download(server_->HttpUrl("/block.cab")), DialogResult::Ok);
  auto reports = window_.Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].received, 10240u);
  EXPECT_EQ(reports[0].expected, 10240u);
}

TEST_F(DownloadOverServerTest, WithoutLengthTheRangeStaysAsItWas) {
  EXPECT_EQ(Download(server_->HttpUrl("/chunked.cab")), DialogResult::Ok);
  EXPECT_EQ(window_.progressRange.count(kControlProgressBar), 0u);
  ASSERT_FALSE(window_.Reports().empty());
  EXPECT_EQ(window_.Reports().back().expected, 0u);
  EXPECT_TRUE(window_.texts[kControlTimeLeft].empty());
}

TEST_F(DownloadOverServerTest, AnEmptyBodyIsNeverReported) {
  EXPECT_EQ(Download(server_->HttpUrl("/empty.cab")), DialogResult::Ok);
  EXPECT_TRUE(window_.Reports().empty());
}

TEST_F(DownloadOverServerTest, SendsTheFixedUserAgent) {
  EXPECT_EQ(Download(server_->HttpUrl("/agent")), DialogResult::Ok);
  EXPECT_EQ(ReadFile(package_), "VantrelDownload");
}

TEST_F(DownloadOverServerTest, RequestsTheDecodedPathWithoutItsDoubleSlash) {
  server_->Serve("/twice/with space.cab", "the package");
  EXPECT_EQ(Download(server_->HttpsUrl("//twice/with%20space.cab")), DialogResult::Ok);
  EXPECT_EQ(ReadFile(package_), "the package");
}

TEST_F(DownloadOverServerTest, ShowsTheSourceAndTheDeviceLine) {
  window_.texts[kTitleControl] = "%s Download";
  window_.texts[kControlDeviceLine] = "Downloading %s install for your %s";
  const std::string url = server_->HttpUrl("/file.cab");
  EXPECT_EQ(Download(url), DialogResult::Ok);
  EXPECT_EQ(window_.texts[kTitleControl], "Pellumbra(TM) Download");
  EXPECT_EQ(window_.texts[kControlDeviceLine],
            "Downloading Pellumbra(TM) install for your Pocket PC");
  EXPECT_EQ(window_.texts[kControlSource], "Downloading from " + url);
}

TEST_F(DownloadOverServerTest, ShowsAtMostTheFirst64KiBOfAPage) {
  server_->Serve("/large.html", std::string(100000, 'a'), "text/html");
  EXPECT_EQ(Download(server_->HttpUrl("/large.html")), DialogResult::Cancel);
  EXPECT_EQ(ErrorBoxes(), Texts_{std::string(kPageTextLimit, 'a')});
  EXPECT_FALSE(ReadFile(package_));
}

TEST_F(DownloadOverServerTest, ShowsAPageUpToItsFirstZeroByte) {
  server_->Serve("/zero.html", std::string("<p>shown</p>\0hidden", 19), "text/html");
  EXPECT_EQ(Download(server_->HttpUrl("/zero.html")), DialogResult::Cancel);
  EXPECT_EQ(ErrorBoxes(), Texts_{"<p>shown</p>"});
}

// A client that has no text for any of its error numbers.
class TextlessClient : public HttpClient {
 public:
  explicit TextlessClient(HttpClient& real) : real_(real) {}
  bool CrackUrl(const std::string& url, UrlParts& parts, uint32_t& error) override {
    return real_.CrackUrl(url, parts, error);
  }
  std::unique_ptr<HttpSession> Open(const std::string& agent, uint32_t& error) override {
    return real_.Open(agent, error);
  }
  std::string ErrorText(uint32_t) override { return {}; }

 private:
  HttpClient& real_;
};

TEST_F(DownloadOverServerTest, AnErrorWithoutClientTextIsStillShown) {
  TextlessClient http(http_);
  EXPECT_EQ(Download(server_->RefusedUrl("/file.cab"), &http), DialogResult::Cancel);
  EXPECT_EQ(ErrorBoxes(), Texts_{"Failed to send HTTP request.. Error 12029. "});
}

// Files on a disk that fills up after the first block.
class FullDiskFileSystem : public PosixFileSystem {
 public:
  std::unique_ptr<File> Open(const std::string& path, OpenMode mode, uint32_t& error) override {
    std::unique_ptr<File> file = PosixFileSystem::Open(path, mode, error);
    return file ? std::make_unique<FullDiskFile>(std::move(file)) : nullptr;
  }

 private:
  class FullDiskFile : public File {
   public:
    explicit FullDiskFile(std::unique_ptr<File> file) : file_(std::move(file)) {}
    bool Read(void* buffer, uint32_t size, uint32_t& done) override {
      return file_->Read(buffer, size, done);
    }
    bool Write(const void* buffer, uint32_t size, uint32_t& done) override {
      if (writes_++ == 0) return file_->Write(buffer, size, done);
      done = 0;
      error_ = kErrorDiskFull;
      return false;
    }
    int64_t Seek(int64_t distance, SeekOrigin origin) override {
      return file_->Seek(distance, origin);
    }
    int64_t Size() override { return file_->Size(); }
    bool SetCreationAndWriteTime(const LocalDateTime& time) override {
      return file_->SetCreationAndWriteTime(time);
    }
    uint32_t error() const override { return error_ != 0 ? error_ : file_->error(); }

   private:
    std::unique_ptr<File> file_;
    int writes_ = 0;
    uint32_t error_ = 0;
  };
};

TEST_F(DownloadOverServerTest, AFailedWriteIsShownWithTheSystemsText) {
  FullDiskFileSystem files;
  EXPECT_EQ(Download(server_->HttpUrl("/file.cab"), nullptr, &files), DialogResult::Cancel);
  EXPECT_EQ(ErrorBoxes(),
            Texts_{"Download failed.. Error 112. " + system_.ErrorText(kErrorDiskFull)});
  EXPECT_FALSE(ReadFile(package_));
}

TEST_F(DownloadOverServerTest, ConfirmedCancelStopsASlowBodyAndLeavesNoPackage) {
  afterEach_ = [this] {
    if (window_.Reports().empty() || !window_.IsOpen()) return;
    ui_.answers.push_back(kIdYes);
    window_.Click(kIdCancel);
  };
  EXPECT_EQ(Download(server_->HttpUrl("/slow.cab")), DialogResult::Cancel);
  auto boxes = ui_.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, resources_.String(kStrCancelDownloadQuestion));
  EXPECT_EQ(boxes[0].caption, "Vantrel Download");
  EXPECT_EQ(boxes[0].flags, kConfirmFlags);
  EXPECT_EQ(boxes[0].owner, &window_);
  EXPECT_LT(window_.Reports().back().received, TestServer::kSlowSize);
  EXPECT_FALSE(ReadFile(package_));
}

TEST_F(DownloadOverServerTest, CancelAnsweredNoLetsTheDownloadFinish) {
  bool asked = false;
  afterEach_ = [&] {
    if (asked || window_.Reports().empty()) return;
    asked = true;
    ui_.answers.push_back(kIdNo);
    window_.Click(kIdCancel);
  };
  EXPECT_EQ(Download(server_->HttpUrl("/file.cab")), DialogResult::Ok);
  EXPECT_TRUE(asked);
  EXPECT_EQ(ReadFile(package_), kBody);
}

TEST_F(DownloadOverServerTest, ConfirmedCancelWinsOverAWorkerThatFinishes) {
  afterEach_ = [this] {
    if (!window_.IsOpen()) return;
    ui_.answers.push_back(kIdYes);
    window_.Click(kIdCancel);  // the only block has been read by now
  };
  EXPECT_EQ(Download(server_->HttpUrl("/block.cab")), DialogResult::Cancel);
}

// The download ends while the cancel question is open: the dialog stays on
// the screen until the question is answered, and the answer decides as
// before (Yes: cancelled; No: the worker's result).
class DownloadEndsDuringTheQuestionTest : public DownloadOverServerTest,
                                          public ::testing::WithParamInterface<int> {};

TEST_P(DownloadEndsDuringTheQuestionTest, TheDialogStaysOpenUntilTheAnswer) {
  const int answer = GetParam();
  bool asked = false, openThroughout = true;
  ui_.whileBoxShown = [&] {
    // The box's own loop handles the worker's completion notice.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (std::chrono::steady_clock::now() < until) {
      if (!window_.DispatchOne()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      openThroughout = openThroughout && window_.IsOpen() && window_.visible;
    }
  };
  afterEach_ = [&] {
    if (asked || !window_.IsOpen()) return;
    asked = true;
    ui_.answers.push_back(answer);
    window_.Click(kIdCancel);  // the only block has been read by now
  };
  EXPECT_EQ(Download(server_->HttpUrl("/block.cab")), answer == kIdYes ? Cancel : Ok);
  EXPECT_TRUE(asked);
  EXPECT_TRUE(openThroughout);
}

INSTANTIATE_TEST_SUITE_P(Answers, DownloadEndsDuringTheQuestionTest,
                         ::testing::Values(kIdYes, kIdNo), [](const auto& paramInfo) {
                           return paramInfo.param == kIdYes ? "Yes" : "No";
                         });

// Resident memory of this process in bytes.
size_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * 4096;
}

TEST_F(DownloadOverServerTest, ALargeDownloadKeepsMemoryFlat) {
  const size_t before = ResidentBytes();
  size_t peak = before;
  size_t dispatched = 0;
  afterEach_ = [&] {
    if (++dispatched % 64 == 0) peak = std::max(peak, ResidentBytes());
  };
  EXPECT_EQ(Download(server_->HttpUrl("/large.cab")), DialogResult::Ok);
  peak = std::max(peak, ResidentBytes());

  std::ifstream in(package_, std::ios::binary);
  std::vector<char> slice(1 << 20);
  uint64_t offset = 0;
  bool same = true;
  while (in.read(slice.data(), static_cast<std::streamsize>(slice.size())) || in.gcount() > 0) {
    for (std::streamsize i = 0; i < in.gcount(); ++i)
      same = same && slice[static_cast<size_t>(i)] == TestServer::Body(offset + i);
    offset += static_cast<uint64_t>(in.gcount());
  }
  EXPECT_EQ(offset, TestServer::kLargeSize);
  EXPECT_TRUE(same);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // The body streams through the buffers; it is never held whole. (The
  // sanitizers' shadow memory grows with every byte the download touches.)
  EXPECT_LT(peak - before, 16u * 1024 * 1024);
#endif
}

}  // namespace
}  // namespace pellumbra
