// The download dialog on the terminal front end, answered from a script,
// against the loopback server: the same controller as on Windows.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "download/download_dialog.h"
#include "download_harness.h"
#include "platform/posix/posix_file_system.h"
#include "platform/posix/posix_http_client.h"
#include "platform/posix/posix_resources.h"
#include "platform/posix/posix_system.h"
#include "platform/posix/terminal/terminal_ui.h"
#include "support/test_server.h"

namespace pellumbra {
namespace {

using testing::TempFolder;
using testing::TestServer;

class DownloadOnTerminalTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new TestServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void TearDown() override {
    std::fclose(out_);
    std::free(buffer_);
  }

  DialogResult Download(std::vector<std::string> script, const std::string& url) {
    TerminalUi ui(stdin, out_, std::make_unique<AnswerScript>(std::move(script)));
    Texts texts(resources_, ui, system_);
    DownloadDialog dialog({texts, http_, files_}, url, package_, "Pocket PC");
    return dialog.RunModal(ui.ActiveWindow());
  }
  std::string Shown() {
    std::fflush(out_);
    return std::string(buffer_, size_);
  }

  static TestServer* server_;
  PosixSystem system_;
  PosixResources resources_{LanguageSlot::English};
  PosixHttpClient http_{server_->CaFile()};
  PosixFileSystem files_;
  TempFolder folder_;
  std::string package_ = folder_.Path("Pellumbra.cab");
  char* buffer_ = nullptr;
  size_t size_ = 0;
  std::FILE* out_ = open_memstream(&buffer_, &size_);
};

TestServer* DownloadOnTerminalTest::server_ = nullptr;

TEST_F(DownloadOnTerminalTest, ShowsTheDownloadAndEndsWhenTheFileHasArrived) {
  const std::string url = server_->HttpsUrl("/file.cab");
  EXPECT_EQ(Download({"dialog 106 wait"}, url), DialogResult::Ok);
  EXPECT_EQ(std::filesystem::file_size(package_), TestServer::kFileSize);
  const std::string shown = Shown();
  EXPECT_NE(shown.find("Pellumbra(TM) Download"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Downloading Pellumbra(TM) install for your Pocket PC"), std::string::npos);
  EXPECT_NE(shown.find("Downloading from " + url), std::string::npos);
}

TEST_F(DownloadOnTerminalTest, CancelConfirmedOnTheTerminalStopsTheDownload) {
  EXPECT_EQ(Download({"dialog 106 after 0.3 press 2", "box yes"}, server_->HttpUrl("/slow.cab")),
            DialogResult::Cancel);
  EXPECT_FALSE(std::filesystem::exists(package_));
  const std::string shown = Shown();
  EXPECT_NE(shown.find("Are you sure you want to cancel the download?"), std::string::npos);
}

}  // namespace
}  // namespace pellumbra
