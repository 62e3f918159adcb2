#include "tools/download-server/download_server.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "support/temp_folder.h"

namespace pellumbra {
namespace {

// A raw connection to the server on loopback; reads give up after 10 s.
struct Socket {
  explicit Socket(int port) : fd(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    timeval limit{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  }
  ~Socket() { ::close(fd); }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  // Sends a GET of the path exactly as given.
  bool SendGet(const std::string& path) const {
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    return ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(request.size());
  }
  // Everything until the server closes the connection.
  std::string ReadAll() const {
    std::string text;
    char buffer[65536];
    for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) text.append(buffer, got);
    return text;
  }
  int fd;
};

// The whole response to a GET of the path exactly as given.
std::string RawGet(int port, const std::string& path) {
  Socket client(port);
  return client.SendGet(path) ? client.ReadAll() : "";
}

struct ReachCase {
  const char* name;
  const char* path;
  bool served;
};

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
                      MissingCase{"AFolder", "/webinstall/SP"}, MissingCase{"TheRoot", "/"},
                      MissingCase{"BackslashPath", "/webinstall\\SP\\PellumbraSP.CAB"}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// What a request may try to reach beside the served files: a secret file
// and a folder outside the root, links from inside to them and to a file
// inside, and a pipe.
class DownloadServerReachTest : public ::testing::TestWithParam<ReachCase> {
 protected:
  DownloadServerReachTest() {
    namespace fs = std::filesystem;
    folder.Write("secret.txt", "outside the tree");
    fs::create_directories(tree / "webinstall" / "SP");
    folder.Write("tree/webinstall/SP/PellumbraSP.CAB", "MSCF");
    fs::create_symlink(folder.path() / "secret.txt", tree / "secret-link");
    fs::create_directory_symlink(folder.path(), tree / "out");
    fs::create_symlink(tree / "webinstall" / "SP" / "PellumbraSP.CAB", tree / "inside-link");
    ::mkfifo((tree / "pipe").c_str(), 0600);
  }
  // The request path with OUTSIDE standing for the secret file's absolute
  // path (without its leading slash).
  std::string Path() const {
    std::string path = GetParam().path;
    const std::string outside = (folder.path() / "secret.txt").string().substr(1);
    if (size_t at = path.find("OUTSIDE"); at != std::string::npos) path.replace(at, 7, outside);
    return path;
  }

  testing::TempFolder folder;
  std::filesystem::path tree = folder.path() / "tree";
};

TEST_P(DownloadServerReachTest, ServesOnlyRegularFilesInsideTheRoot) {
  DownloadServer server(tree);
  ASSERT_TRUE(server.Start(0));
  const std::string response = RawGet(server.port(), Path());
  EXPECT_TRUE(response.starts_with(GetParam().served ? "HTTP/1.1 200" : "HTTP/1.1 404"))
      << Path() << "\n"
      << response;
  EXPECT_EQ(response.find("outside the tree"), std::string::npos);
  if (GetParam().served) {
    EXPECT_TRUE(response.ends_with("\r\n\r\nMSCF")) << response;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, DownloadServerReachTest,
    ::testing::Values(ReachCase{"DotDot", "/../secret.txt", false},
                      ReachCase{"EncodedDotDot", "/%2e%2e/secret.txt", false},
                      ReachCase{"DotDotBelowAFolder", "/a/../../secret.txt", false},
                      ReachCase{"AbsoluteAfterTwoSlashes", "//OUTSIDE", false},
                      ReachCase{"AbsoluteAfterAnEncodedSlash", "/%2FOUTSIDE", false},
                      ReachCase{"LinkToAFileOutside", "/secret-link", false},
                      ReachCase{"ThroughALinkToAFolderOutside", "/out/secret.txt", false},
                      ReachCase{"APipe", "/pipe", false},
                      ReachCase{"LinkToAFileInside", "/inside-link", true},
                      ReachCase{"DotSegmentsInside", "/./webinstall/./SP/PellumbraSP.CAB", true},
                      ReachCase{"DoubledSlashesInside", "//webinstall//SP/PellumbraSP.CAB", true}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// Clients that hold a connection without finishing their part, against a
// server with few workers and short limits.
class DownloadServerSlowClientTest : public ::testing::Test {
 protected:
  DownloadServerSlowClientTest() {
    folder.Write("small.cab", "MSCF");
    std::ofstream(folder.path() / "large.bin").close();
    std::filesystem::resize_file(folder.path() / "large.bin", kLargeSize);
  }
  static constexpr size_t kLargeSize = 64u * 1024 * 1024;
  testing::TempFolder folder;
};

TEST_F(DownloadServerSlowClientTest, ARequestHeadTooSlowIsCutAndOthersAreServed) {
  DownloadServer server(folder.path(), {.requestTime = std::chrono::milliseconds(500),
                                        .sendStall = std::chrono::seconds(30),
                                        .workers = 2,
                                        .connections = 16});
  ASSERT_TRUE(server.Start(0));
  // More dripping clients than workers: a byte each every 100 ms, a head
  // that would take 20 s to arrive.
  const std::string head = "GET /small.cab HTTP/1.1\r\n" + std::string(180, 'x') + "\r\n\r\n";
  std::vector<std::thread> drippers;
  std::atomic<int> cut{0};
  for (int i = 0; i < 4; ++i)
    drippers.emplace_back([&] {
      Socket client(server.port());
      for (char c : head) {
        if (::send(client.fd, &c, 1, MSG_NOSIGNAL) != 1) break;
        pollfd entry{client.fd, POLLIN, 0};
        if (::poll(&entry, 1, 100) > 0) {  // the server has closed the connection
          ++cut;
          return;
        }
      }
    });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const std::string response = RawGet(server.port(), "/small.cab");
  for (std::thread& dripper : drippers) dripper.join();
  EXPECT_TRUE(response.starts_with("HTTP/1.1 200")) << response;
  EXPECT_EQ(cut, 4) << "every dripping client is cut before its head is complete";
}

TEST_F(DownloadServerSlowClientTest, AClientThatStopsReadingIsDropped) {
  DownloadServer server(folder.path(), {.requestTime = std::chrono::seconds(5),
                                        .sendStall = std::chrono::milliseconds(300),
                                        .workers = 1,
                                        .connections = 16});
  ASSERT_TRUE(server.Start(0));
  Socket reader(server.port());
  ASSERT_TRUE(reader.SendGet("/large.bin"));
  // With its only worker held by the reader that does not read, the server
  // answers the next request once it has dropped the reader.
  const std::string response = RawGet(server.port(), "/small.cab");
  EXPECT_TRUE(response.starts_with("HTTP/1.1 200")) << response;
  EXPECT_LT(reader.ReadAll().size(), kLargeSize);
}

TEST_F(DownloadServerSlowClientTest, ConnectionsBeyondTheLimitAreRefused) {
  DownloadServer server(folder.path(), {.requestTime = std::chrono::seconds(30),
                                        .sendStall = std::chrono::seconds(30),
                                        .workers = 1,
                                        .connections = 2});
  ASSERT_TRUE(server.Start(0));
  {
    Socket served(server.port()), waiting(server.port());  // say nothing
    const std::string refused = RawGet(server.port(), "/small.cab");
    EXPECT_TRUE(refused.starts_with("HTTP/1.1 503")) << refused;
  }
  // Once they have gone (and the server has seen it), the next one is served.
  std::string response;
  for (int attempt = 0; attempt < 100; ++attempt) {
    response = RawGet(server.port(), "/small.cab");
    if (!response.starts_with("HTTP/1.1 503")) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(response.starts_with("HTTP/1.1 200")) << response;
}

TEST_F(DownloadServerSlowClientTest, ALargeFileStreamsWhole) {
  DownloadServer server(folder.path());
  ASSERT_TRUE(server.Start(0));
  const std::string response = RawGet(server.port(), "/large.bin");
  const size_t body = response.find("\r\n\r\n");
  ASSERT_NE(body, std::string::npos);
  EXPECT_EQ(response.size() - body - 4, kLargeSize);
  EXPECT_NE(response.find("Content-Length: " + std::to_string(kLargeSize)), std::string::npos);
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
