// The model list refresh as a real run does it: the model package fetched
// from a real local server through the download dialog, unpacked by the
// extraction client, read by the information file reader.
#include <gtest/gtest.h>

#include <filesystem>

#include "catalogue/inf_file.h"
#include "catalogue/model_list_refresh.h"
#include "catalogue/model_package_download.h"
#include "download/download_harness.h"
#include "platform/posix/posix_http_client.h"
#include "support/file_contents.h"
#include "support/folder_file_system.h"
#include "support/shell_command.h"
#include "support/temp_folder.h"
#include "support/test_server.h"

namespace pellumbra {
namespace {

using testing::TempFolder;
using testing::TestServer;

const std::string kInfo =
    "[Windows Mobile Pellumbra Setup Models LANGID 9 SUBLANGID 1]\r\n"
    "Audiovox SMT 5600=http://127.0.0.1/sp.CAB\r\n"
    "Motorola MPx220=http://127.0.0.1/mpx.CAB\r\n"
    "[Windows Mobile Pellumbra Setup Models LANGID 7 SUBLANGID 1]\r\n"
    "Audiovox (Deutschland)=http://127.0.0.1/sp.CAB\r\n"
    "[Windows Mobile Pellumbra Setup Models LANGID 12]\r\n"
    "Audiovox (France)=http://127.0.0.1/sp.CAB\r\n"
    "[Windows Mobile Pellumbra Setup Models]\r\n"
    "Any Smartphone=http://127.0.0.1/any.CAB\r\n";

// A cabinet made by cabtool from files in a scratch folder.
std::string MakeCabinet(const std::vector<std::pair<std::string, std::string>>& files,
                        bool compressed) {
  TempFolder work;
  std::string command = testing::ShellQuote(PELLUMBRA_CABTOOL_PROGRAM) + " create -m " +
                        (compressed ? "mszip" : "none") + " out.cab";
  for (const auto& [name, bytes] : files) {
    work.Write(name, bytes);
    command += " " + testing::ShellQuote(name);
  }
  if (testing::RunShell(command, work.path()).exitCode != 0) return {};
  return testing::ReadWholeFile(work.Path("out.cab"));
}

class ModelRefreshOverServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new TestServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  ModelRefreshOverServerTest() : http_(server_->CaFile()), files_(temp_.Folder()) {
    resources_.overrides[kStrModelPackageUrl] = server_->HttpUrl(kPackagePath);
    ui_.runModal = [this](DialogController& dialog) {
      testing::RecordingWindow window;
      return testing::RunDialogLoop(window, dialog);
    };
  }

  bool Refresh(uint16_t language) {
    system_.langId = language;
    ModelPackageDownload source({texts_, http_, files_});
    return RefreshModelList(models_, files_, texts_, source);
  }
  std::vector<std::string> Rows() const {
    std::vector<std::string> rows;
    for (int i = 0; i < models_.Count(); ++i)
      rows.push_back(models_.At(i).displayName + "=" + models_.At(i).packageUrl);
    return rows;
  }

  static constexpr const char* kPackagePath = "/Localized/QK_InstallMediaKit.cab";
  static TestServer* server_;
  TempFolder temp_;
  testing::TableResources resources_;
  testing::FakeUserInterface ui_;
  testing::FakeSystem system_;
  Texts texts_{resources_, ui_, system_};
  PosixHttpClient http_;
  testing::FolderFileSystem files_;
  ModelList models_;
};

TestServer* ModelRefreshOverServerTest::server_ = nullptr;

struct LanguageCase {
  const char* name;
  uint16_t language;
  bool compressed;
  std::vector<std::string> rows;
};

class ModelRefreshLanguageTest : public ModelRefreshOverServerTest,
                                 public ::testing::WithParamInterface<LanguageCase> {};

TEST_P(ModelRefreshLanguageTest, ListsTheSectionOfTheUsersLanguage) {
  server_->Serve(kPackagePath, MakeCabinet({{"QK Install1.INF", kInfo}, {"other.txt", "x"}},
                                           GetParam().compressed));
  EXPECT_TRUE(Refresh(GetParam().language));
  EXPECT_EQ(Rows(), GetParam().rows);
  EXPECT_TRUE(ui_.Boxes().empty());
  EXPECT_FALSE(temp_.Exists("QK_InstallMediaKit.cab"));
  EXPECT_FALSE(temp_.Exists("QK Install1.INF"));
  EXPECT_FALSE(temp_.Exists("other.txt"));  // only the wanted file is unpacked
}

INSTANTIATE_TEST_SUITE_P(
    Languages, ModelRefreshLanguageTest,
    ::testing::Values(
        LanguageCase{"EnglishStored",
                     1033,
                     false,
                     {"Audiovox SMT 5600=http://127.0.0.1/sp.CAB",
                      "Motorola MPx220=http://127.0.0.1/mpx.CAB"}},
        LanguageCase{"EnglishMszip",
                     1033,
                     true,
                     {"Audiovox SMT 5600=http://127.0.0.1/sp.CAB",
                      "Motorola MPx220=http://127.0.0.1/mpx.CAB"}},
        LanguageCase{"GermanMszip", 1031, true, {"Audiovox (Deutschland)=http://127.0.0.1/sp.CAB"}},
        LanguageCase{"FrenchStored", 1036, false, {"Audiovox (France)=http://127.0.0.1/sp.CAB"}},
        LanguageCase{"SpanishFallsBackToTheBaseSection",
                     3082,
                     true,
                     {"Any Smartphone=http://127.0.0.1/any.CAB"}}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

TEST_F(ModelRefreshOverServerTest, InformationFileStoredInAnotherCaseIsFound) {
  server_->Serve(kPackagePath, MakeCabinet({{"qk install1.inf", kInfo}}, true));
  EXPECT_TRUE(Refresh(1033));
  EXPECT_EQ(models_.Count(), 2);
  EXPECT_FALSE(temp_.Exists("qk install1.inf"));  // and removed after use
}

struct FailureCase {
  const char* name;
  std::string path;  // served at the model package's path, or a path to fetch instead
  std::string body;
  std::string contentType;
  size_t boxes;  // message boxes the download shows
};

class ModelRefreshFailureTest : public ModelRefreshOverServerTest,
                                public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ModelRefreshFailureTest, LeavesTheListEmptyAndNoFilesBehind) {
  const FailureCase& c = GetParam();
  if (c.path.empty()) {
    server_->Serve(kPackagePath, c.body, c.contentType);
  } else {
    resources_.overrides[kStrModelPackageUrl] = server_->HttpUrl(c.path);
  }
  EXPECT_FALSE(Refresh(1033));
  EXPECT_EQ(models_.Count(), 0);
  EXPECT_EQ(ui_.Boxes().size(), c.boxes);
  // Nothing but the package, which stays where its extraction failed.
  for (const auto& entry : std::filesystem::directory_iterator(temp_.path()))
    EXPECT_EQ(entry.path().filename(), "QK_InstallMediaKit.cab");
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ModelRefreshFailureTest,
    ::testing::Values(
        FailureCase{"Missing", "/status/404/html", "", "", 1},
        FailureCase{"ServerErrorAsPlainText", "/status/500/plain", "", "", 1},
        FailureCase{"HtmlPage", "/page.html", "", "", 1},
        FailureCase{"NotACabinet", "", "just some bytes", "application/octet-stream", 0},
        FailureCase{"CabinetWithoutTheInformationFile", "",
                    MakeCabinet({{"readme.txt", "no models here"}}, true),
                    "application/octet-stream", 0},
        FailureCase{"NoMatchingSection", "",
                    MakeCabinet({{"QK Install1.INF", "[Other]\r\nA=b\r\n"}}, false),
                    "application/octet-stream", 0},
        // A decompression bomb: 16 MiB of information file in a cabinet of
        // a few kilobytes, far beyond what the reader takes.
        FailureCase{"InformationFileBeyondItsSizeLimit", "",
                    MakeCabinet({{"QK Install1.INF", std::string(16u << 20, '[')}}, true),
                    "application/octet-stream", 0},
        FailureCase{
            "InformationFileJustBeyondItsSizeLimit", "",
            MakeCabinet({{"QK Install1.INF", std::string(kInfFileSizeLimit + 1, '[')}}, false),
            "application/octet-stream", 0},
        FailureCase{"BinaryJunkInformationFile", "",
                    MakeCabinet({{"QK Install1.INF", std::string("\0\xFF\x01[=\r\x80", 7)}}, true),
                    "application/octet-stream", 0}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

TEST(ModelRefreshRefusal, PlainHttpToAnotherHostIsRefusedLikeAnyFailedDownload) {
  TempFolder temp;
  testing::TableResources resources;
  resources.overrides[kStrModelPackageUrl] =
      "http://models.example.com/Localized/QK_InstallMediaKit.cab";
  testing::FakeUserInterface ui;
  ui.runModal = [](DialogController& dialog) {
    testing::RecordingWindow window;
    return testing::RunDialogLoop(window, dialog);
  };
  testing::FakeSystem system;
  Texts texts(resources, ui, system);
  PosixHttpClient http;
  PosixFileSystem files;
  ModelList models;
  ModelPackageDownload source({texts, http, files});
  EXPECT_EQ(source.Download(resources.String(kStrModelPackageUrl), temp.Path("p.cab")),
            DialogResult::Cancel);
  EXPECT_FALSE(temp.Exists("p.cab"));
}

}  // namespace
}  // namespace pellumbra
