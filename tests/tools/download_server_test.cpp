#include "download_server.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include "support/temp_folder.h"

namespace pellumbra {
namespace {

class DownloadServerTest : public ::testing::Test {
 protected:
  DownloadServerTest() {
    std::filesystem::create_directories(root.path() / "webinstall" / "SP");
    root.Write("webinstall/SP/PellumbraSP.CAB", kBody);
  }
  void SetUp() override {
    ASSERT_TRUE(server.Start(0));
    client = std::make_unique<httplib::Client>("127.0.0.1", server.port());
  }

  const std::string kBody = std::string("MSCF\0\0\0\0", 8) + std::string(200000, 'x');
  testing::TempFolder root;
  DownloadServer server{root.path()};
  std::unique_ptr<httplib::Client> client;
};

TEST_F(DownloadServerTest, ServesAFileWithItsLengthAndCabinetType) {
  auto response = client->Get("/webinstall/SP/PellumbraSP.CAB");
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->body, kBody);
  EXPECT_EQ(response->get_header_value("Content-Length"), std::to_string(kBody.size()));
  EXPECT_EQ(response->get_header_value("Content-Type"), "application/vnd.ms-cab-compressed");
}

TEST_F(DownloadServerTest, ThrottledBodiesArriveWhole) {
  server.SetRate(4 * 1024 * 1024);
  auto response = client->Get("/webinstall/SP/PellumbraSP.CAB");
  ASSERT_TRUE(response);
  EXPECT_EQ(response->body, kBody);
}

struct MissingCase {
  const char* name;
  const char* path;
};

class DownloadServerMissingTest : public DownloadServerTest,
                                  public ::testing::WithParamInterface<MissingCase> {};

TEST_P(DownloadServerMissingTest, AnswersWithAnHtmlPage) {
  auto response = client->Get(GetParam().path);
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 404);
  EXPECT_EQ(response->get_header_value("Content-Type"), "text/html");
  EXPECT_EQ(server.Requests(), std::vector<std::string>{GetParam().path});
}

INSTANTIATE_TEST_SUITE_P(
    Paths, DownloadServerMissingTest,
    ::testing::Values(MissingCase{"OtherLetterCase", "/webinstall/SP/PellumbraSP.cab"},
                      MissingCase{"NoSuchFile", "/webinstall/SP/Other.CAB"},
                      MissingCase{"AFolder", "/webinstall/SP"},
                      MissingCase{"TheRoot", "/"},
                      MissingCase{"BackslashPath", "/webinstall\\SP\\PellumbraSP.CAB"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DownloadServerRootTest, NeverServesAboveItsRoot) {
  testing::TempFolder folder;
  folder.Write("secret.txt", "outside the tree");
  std::filesystem::create_directories(folder.path() / "tree");
  DownloadServer server(folder.path() / "tree");
  ASSERT_TRUE(server.Start(0));
  httplib::Client client("127.0.0.1", server.port());
  for (const char* path : {"/../secret.txt", "/%2e%2e/secret.txt", "/a/../../secret.txt"}) {
    auto response = client.Get(path);
    ASSERT_TRUE(response) << path;
    EXPECT_EQ(response->status, 404) << path;
  }
}

TEST(DownloadServerPortTest, ATakenPortIsReported) {
  testing::TempFolder folder;
  DownloadServer first(folder.path());
  ASSERT_TRUE(first.Start(0));
  DownloadServer second(folder.path());
  EXPECT_FALSE(second.Start(first.port()));
}

}  // namespace
}  // namespace pellumbra
