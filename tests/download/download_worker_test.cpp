// The worker's failures before any byte arrives, with a client that fails
// where the test says (the real one never fails to open, connect or open a
// request), and with output files that cannot be made.
#include "download/download_worker.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>

#include "download/download_dialog.h"
#include "download/loopback_host.h"
#include "download_harness.h"
#include "platform/posix/posix_file_system.h"
#include "platform/posix/posix_http_client.h"

namespace pellumbra {
namespace {

using testing::FakeSystem;
using testing::FakeUserInterface;
using testing::RecordingWindow;
using testing::TableResources;
using testing::TempFolder;

enum class FailingStep { Open, Connect, OpenRequest };

// Parses with the real client, then fails at one step with error 12004 +
// the step's number, and has a text for every number.
class FailingClient : public HttpClient {
 public:
  explicit FailingClient(FailingStep step) : step_(step) {}

  bool CrackUrl(const std::string& url, UrlParts& parts, uint32_t& error) override {
    return parser_.CrackUrl(url, parts, error);
  }
  std::unique_ptr<HttpSession> Open(const std::string& agent, uint32_t& error) override {
    agent_ = agent;
    if (step_ == FailingStep::Open) return Fail<HttpSession>(error);
    return std::make_unique<Session>(*this);
  }
  std::string ErrorText(uint32_t error) override { return "text " + std::to_string(error); }

  std::string agent_, host_, objectName_;
  uint16_t port_ = 0;
  bool secure_ = false;

 private:
  template <typename T>
  std::unique_ptr<T> Fail(uint32_t& error) {
    error = 12004 + static_cast<uint32_t>(step_);
    return nullptr;
  }
  struct Connection : HttpConnection {
    explicit Connection(FailingClient& owner) : client(owner) {}
    std::unique_ptr<HttpRequest> OpenRequest(const std::string& objectName, bool secure,
                                             uint32_t& error) override {
      client.objectName_ = objectName;
      client.secure_ = secure;
      return client.Fail<HttpRequest>(error);
    }
    FailingClient& client;
  };
  struct Session : HttpSession {
    explicit Session(FailingClient& owner) : client(owner) {}
    std::unique_ptr<HttpConnection> Connect(const std::string& host, uint16_t port,
                                            uint32_t& error) override {
      client.host_ = host;
      client.port_ = port;
      if (client.step_ == FailingStep::Connect) return client.Fail<HttpConnection>(error);
      return std::make_unique<Connection>(client);
    }
    FailingClient& client;
  };

  FailingStep step_;
  PosixHttpClient parser_;
};

class DownloadWorkerTest : public ::testing::Test {
 protected:
  DownloadWorkerTest() {
    ui_.runModal = [this](DialogController& dialog) { return RunDialogLoop(window_, dialog); };
  }

  DialogResult Download(HttpClient& http, const std::string& url, const std::string& path) {
    DownloadDialog dialog({texts_, http, files_}, url, path, "Pocket PC");
    return dialog.RunModal(nullptr);
  }

  std::vector<std::string> BoxTexts() {
    std::vector<std::string> texts;
    for (const auto& box : ui_.Boxes()) {
      EXPECT_EQ(box.caption, "Vantrel Download Error");
      texts.push_back(box.text);
    }
    return texts;
  }

  TableResources resources_;
  FakeUserInterface ui_;
  FakeSystem system_;
  Texts texts_{resources_, ui_, system_};
  PosixFileSystem files_;
  TempFolder folder_;
  RecordingWindow window_;
};

struct StepCase {
  const char* name;
  FailingStep step;
  const char* url;
  const char* box;
};

class FailingStepTest : public DownloadWorkerTest,
                        public ::testing::WithParamInterface<StepCase> {};

TEST_P(FailingStepTest, ShowsTheStepsMessageAndLeavesNoFile) {
  FailingClient http(GetParam().step);
  const std::string package = folder_.Path("Pellumbra.cab");
  EXPECT_EQ(Download(http, GetParam().url, package), DialogResult::Cancel);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{GetParam().box});
  EXPECT_FALSE(std::filesystem::exists(package));
  EXPECT_EQ(http.agent_, "VantrelDownload");
}

INSTANTIATE_TEST_SUITE_P(
    Download, FailingStepTest,
    ::testing::Values(StepCase{"InternetNotOpened", FailingStep::Open,
                               "https://127.0.0.1/Pellumbra.cab",
                               "Failed to open Internet connection.. Error 12004. text 12004"},
                      StepCase{"NotConnected", FailingStep::Connect,
                               "https://localhost:8443/Pellumbra.cab",
                               "Failed to connect to server localhost.. Error 12005. text 12005"},
                      // The path is shown as the request gets it: decoded, without its two
                      // leading slashes, and as text, not as a format.
                      StepCase{"RequestNotOpened", FailingStep::OpenRequest,
                               "https://127.0.0.1//twice/%25s%25d%25n.cab",
                               "Failed to get object twice/%s%d%n.cab. Error 12006. text 12006"}),
    [](const ::testing::TestParamInfo<StepCase>& paramInfo) { return paramInfo.param.name; });

TEST_F(DownloadWorkerTest, ConnectsToTheUrlsHostAndPortWithTheObjectName) {
  FailingClient http(FailingStep::OpenRequest);
  Download(http, "https://localhost:8443/Localized/QK_InstallMediaKit.cab",
           folder_.Path("Pellumbra.cab"));
  EXPECT_EQ(http.host_, "localhost");
  EXPECT_EQ(http.port_, 8443);
  EXPECT_EQ(http.objectName_, "Localized/QK_InstallMediaKit.cab");
  EXPECT_TRUE(http.secure_);
}

TEST_F(DownloadWorkerTest, PlainHttpToLoopbackIsARequestWithoutTls) {
  FailingClient http(FailingStep::OpenRequest);
  Download(http, "http://127.0.0.1/Pellumbra.cab", folder_.Path("Pellumbra.cab"));
  EXPECT_EQ(http.port_, 80);
  EXPECT_FALSE(http.secure_);
}

struct UnmadeFileCase {
  const char* name;
  std::string file;  // below the test's folder
  bool blocked;      // a folder with a file in it stands at the name
  uint32_t error;
};

class UnmadeFileTest : public DownloadWorkerTest,
                       public ::testing::WithParamInterface<UnmadeFileCase> {};

// Nothing is fetched; the box says which file and why.
TEST_P(UnmadeFileTest, IsReportedWithTheSystemsReason) {
  const UnmadeFileCase& c = GetParam();
  const std::string path = folder_.Path(c.file);
  if (c.blocked) {
    std::filesystem::create_directories(path);
    folder_.Write(c.file + "/theirs", "x");
  }
  FailingClient http(FailingStep::Open);
  EXPECT_EQ(Download(http, "https://127.0.0.1/Pellumbra.cab", path), DialogResult::Cancel);
  ASSERT_EQ(ui_.Boxes().size(), 1u);
  EXPECT_EQ(ui_.Boxes()[0].caption, texts_.ProductCaption(kStrSetupErrorCaption));
  EXPECT_EQ(ui_.Boxes()[0].flags, kErrorFlags);
  EXPECT_EQ(ui_.Boxes()[0].text, "Failed to create file " + path + ". Error " +
                                     std::to_string(c.error) + ". " +
                                     texts_.SystemErrorText(c.error));
  EXPECT_TRUE(http.agent_.empty()) << "nothing was fetched";
  if (!c.blocked) {
    EXPECT_FALSE(std::filesystem::exists(path.substr(0, kLocalPathLimit)));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Download, UnmadeFileTest,
    ::testing::Values(UnmadeFileCase{"InAFolderThatIsMissing", "no/such/folder/x", false, 2},
                      UnmadeFileCase{"WhereAFolderOfAnothersStands", "Pellumbra.cab", true, 80},
                      // Cut, it would name another file.
                      UnmadeFileCase{"OverThePathLimit", std::string(kLocalPathLimit, 'p'), false,
                                     kErrorFileNameTooLong}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

struct LoopbackCase {
  const char* host;
  bool loopback;
};

class LoopbackHostTest : public ::testing::TestWithParam<LoopbackCase> {};

TEST_P(LoopbackHostTest, AcceptsOnlyThisMachine) {
  EXPECT_EQ(IsLoopbackHost(GetParam().host), GetParam().loopback) << GetParam().host;
}

INSTANTIATE_TEST_SUITE_P(
    Download, LoopbackHostTest,
    ::testing::Values(LoopbackCase{"127.0.0.1", true}, LoopbackCase{"127.1.2.3", true},
                      LoopbackCase{"localhost", true}, LoopbackCase{"::1", true},
                      LoopbackCase{"127.example.net", false},
                      LoopbackCase{"127.0.0.1.example.net", false}, LoopbackCase{"127.0.0", false},
                      LoopbackCase{"128.0.0.1", false},
                      LoopbackCase{"localhost.example.net", false}, LoopbackCase{"", false}),
    [](const ::testing::TestParamInfo<LoopbackCase>& paramInfo) {
      std::string name = paramInfo.param.host;
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return (paramInfo.param.loopback ? "Loopback_" : "Other_") + name;
    });

}  // namespace
}  // namespace pellumbra
