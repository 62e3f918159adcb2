#include "support/test_server.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/shell_command.h"

namespace pellumbra::testing {
namespace {

// Makes a CA and signs server certificates with it, by the openssl program.
class CertificateMaker {
 public:
  explicit CertificateMaker(std::filesystem::path folder) : folder_(std::move(folder)) {}

  void MakeCa(const std::string& name) {
    Run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
        " -subj '/CN=Pellumbra Test " +
        name + "' -keyout " + name + ".key -out " + name +
        ".pem"
        " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign");
  }

  // A certificate and key NAME.pem / NAME.key for subjectAltName san.
  void MakeServer(const std::string& name, const std::string& ca, const std::string& san) {
    Run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj '/CN=" + name +
        "' -keyout " + name + ".key -out " + name + ".csr");
    std::ofstream(folder_ / (name + ".ext"))
        << "subjectAltName=" << san << "\nbasicConstraints=CA:FALSE\n"
        << "keyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n";
    Run("openssl x509 -req -in " + name + ".csr -CA " + ca + ".pem -CAkey " + ca +
        ".key -CAcreateserial -days 2 -out " + name + ".pem -extfile " + name + ".ext");
  }

  std::string Path(const std::string& file) const { return (folder_ / file).string(); }

 private:
  void Run(const std::string& command) const {
    if (RunShell(command, folder_).exitCode != 0)
      throw std::runtime_error("test server: certificate command failed: " + command);
  }

  std::filesystem::path folder_;
};

std::filesystem::path MakeTemporaryFolder() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "pellumbra-server-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("test server: cannot make a temporary folder");
  return pattern;
}

// Writes length bytes of the test body from offset, in slices.
bool WriteBody(httplib::DataSink& sink, size_t offset, size_t length) {
  char slice[64 * 1024];
  while (length > 0) {
    const size_t n = std::min(length, sizeof slice);
    for (size_t i = 0; i < n; ++i) slice[i] = TestServer::Body(offset + i);
    if (!sink.write(slice, n)) return false;
    offset += n;
    length -= n;
  }
  return true;
}

// A port of 127.0.0.1 that refuses connections: bound, so nothing else takes
// it, but not listening.
int BindWithoutListening(int& socketHandle) {
  socketHandle = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (socketHandle < 0 || bind(socketHandle, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      getsockname(socketHandle, reinterpret_cast<sockaddr*>(&address), &size) != 0)
    throw std::runtime_error("test server: cannot bind the refusing port");
  return ntohs(address.sin_port);
}

const char* ContentTypeOfKind(const std::string& kind) {
  if (kind == "html") return "text/html";
  if (kind == "html-upper") return "TEXT/HTML; charset=UTF-8";
  if (kind == "html-mixed") return "Text/Html;charset=iso-8859-1";
  return "text/plain";
}

}  // namespace

struct TestServer::State {
  std::filesystem::path folder;
  std::string caFile;
  httplib::Server http;
  std::unique_ptr<httplib::SSLServer> https, unknownCa, wrongName;
  int refusedSocket = -1;  // bound, never listening
  int httpPort = 0, httpsPort = 0, unknownCaPort = 0, wrongNamePort = 0, refusedPort = 0;
  std::vector<std::thread> listeners;
  std::atomic<bool> stopping{false};
  std::mutex filesMutex;
  std::map<std::string, std::pair<std::string, std::string>> files;  // path -> body, type

  void AddRoutes(httplib::Server& server);
  int Start(httplib::Server& server);
};

void TestServer::State::AddRoutes(httplib::Server& server) {
  using httplib::DataSink;
  using httplib::Request;
  using httplib::Response;
  const std::string octets = "application/octet-stream";
  server.set_keep_alive_max_count(1);

  server.Get("/file.cab", [octets](const Request&, Response& res) {
    res.set_content(BodyText(kFileSize), octets);
  });
  auto withoutLength = [](size_t stopAt, bool failAtStop) {
    return [stopAt, failAtStop](size_t offset, DataSink& sink) {
      if (offset >= stopAt) {
        if (failAtStop) return false;
        sink.done();
        return true;
      }
      return WriteBody(sink, offset, std::min<size_t>(stopAt - offset, 8192));
    };
  };
  server.Get("/no-length.cab", [=](const Request&, Response& res) {
    res.set_content_provider(octets, withoutLength(kFileSize, false));
  });
  server.Get("/chunked.cab", [=](const Request&, Response& res) {
    res.set_chunked_content_provider(octets, withoutLength(kFileSize, false));
  });
  server.Get("/cut-chunked.cab", [=](const Request&, Response& res) {
    res.set_chunked_content_provider(octets, withoutLength(kCutAfter, true));
  });
  server.Get("/empty.cab",
             [octets](const Request&, Response& res) { res.set_content("", octets); });
  server.Get("/empty.html",
             [](const Request&, Response& res) { res.set_content("", "text/html"); });
  server.Get("/block.cab",
             [octets](const Request&, Response& res) { res.set_content(BodyText(10240), octets); });
  server.Get("/large.cab", [octets](const Request&, Response& res) {
    res.set_content_provider(kLargeSize, octets, [](size_t offset, size_t length, DataSink& sink) {
      return WriteBody(sink, offset, std::min<size_t>(length, 256 * 1024));
    });
  });
  server.Get(R"(/status/(\d+)/([a-z-]+))", [](const Request& req, Response& res) {
    const int status = std::atoi(req.matches[1].str().c_str());
    res.status = status;
    res.set_content(ErrorPage(status), ContentTypeOfKind(req.matches[2].str()));
  });
  server.Get("/page.html",
             [](const Request&, Response& res) { res.set_content(ErrorPage(200), "text/html"); });
  server.Get("/page-as-plain.cab",
             [](const Request&, Response& res) { res.set_content(ErrorPage(200), "text/plain"); });
  server.Get("/long-type.cab", [](const Request&, Response& res) {
    res.set_content(BodyText(kFileSize), "text/html; profile=" + std::string(280, 'x'));
  });
  server.Get("/cut-short.cab", [octets](const Request&, Response& res) {
    res.set_content_provider(kFileSize, octets, [](size_t offset, size_t length, DataSink& sink) {
      if (offset >= kCutAfter) return false;
      return WriteBody(sink, offset, std::min(length, kCutAfter - offset));
    });
  });
  server.Get("/slow.cab", [this, octets](const Request&, Response& res) {
    res.set_content_provider(kSlowSize, octets,
                             [this](size_t offset, size_t length, DataSink& sink) {
                               if (stopping) return false;
                               std::this_thread::sleep_for(kSlowInterval);
                               return WriteBody(sink, offset, std::min<size_t>(length, 1024));
                             });
  });
  // Redirects: to a path of the same server, off https, and in a circle.
  server.Get("/redirect/here",
             [](const Request&, Response& res) { res.set_redirect("/file.cab"); });
  server.Get("/redirect/to-plain-http", [this](const Request&, Response& res) {
    res.set_redirect("http://127.0.0.1:" + std::to_string(httpPort) + "/file.cab");
  });
  server.Get("/redirect/circle",
             [](const Request&, Response& res) { res.set_redirect("/redirect/circle"); });
  server.Get("/agent", [](const Request& req, Response& res) {
    res.set_content(req.get_header_value("User-Agent"), "text/plain");
  });
  server.Get(".*", [this](const Request& req, Response& res) {
    std::lock_guard<std::mutex> lock(filesMutex);
    auto it = files.find(req.path);
    if (it == files.end()) {
      res.status = 404;
      res.set_content(ErrorPage(404), "text/html");
      return;
    }
    res.set_content(it->second.first, it->second.second);
  });
}

int TestServer::State::Start(httplib::Server& server) {
  AddRoutes(server);
  const int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) throw std::runtime_error("test server: cannot bind to 127.0.0.1");
  listeners.emplace_back([&server] { server.listen_after_bind(); });
  return port;
}

TestServer::TestServer() : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.folder = MakeTemporaryFolder();
  CertificateMaker certificates(s.folder);
  certificates.MakeCa("ca");
  certificates.MakeCa("other-ca");
  certificates.MakeServer("loopback", "ca", "IP:127.0.0.1,DNS:localhost");
  certificates.MakeServer("stranger", "other-ca", "IP:127.0.0.1,DNS:localhost");
  certificates.MakeServer("elsewhere", "ca", "DNS:downloads.elsewhere.invalid");
  s.caFile = certificates.Path("ca.pem");

  auto ssl = [&](const std::string& name) {
    auto server = std::make_unique<httplib::SSLServer>(certificates.Path(name + ".pem").c_str(),
                                                       certificates.Path(name + ".key").c_str());
    if (!server->is_valid()) throw std::runtime_error("test server: bad certificate " + name);
    return server;
  };
  s.https = ssl("loopback");
  s.unknownCa = ssl("stranger");
  s.wrongName = ssl("elsewhere");
  s.httpPort = s.Start(s.http);
  s.httpsPort = s.Start(*s.https);
  s.unknownCaPort = s.Start(*s.unknownCa);
  s.wrongNamePort = s.Start(*s.wrongName);
  s.refusedPort = BindWithoutListening(s.refusedSocket);
  for (httplib::Server* server : {&s.http, static_cast<httplib::Server*>(s.https.get()),
                                  static_cast<httplib::Server*>(s.unknownCa.get()),
                                  static_cast<httplib::Server*>(s.wrongName.get())})
    while (!server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TestServer::~TestServer() {
  State& s = *state_;
  s.stopping = true;
  s.http.stop();
  s.https->stop();
  s.unknownCa->stop();
  s.wrongName->stop();
  for (std::thread& t : s.listeners) t.join();
  close(s.refusedSocket);
  std::error_code ignored;
  std::filesystem::remove_all(s.folder, ignored);
}

std::string TestServer::HttpUrl(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(state_->httpPort) + path;
}
std::string TestServer::HttpsUrl(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(state_->httpsPort) + path;
}
std::string TestServer::UnknownCaUrl(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(state_->unknownCaPort) + path;
}
std::string TestServer::WrongNameUrl(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(state_->wrongNamePort) + path;
}
std::string TestServer::RefusedUrl(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(state_->refusedPort) + path;
}
uint16_t TestServer::HttpPort() const { return static_cast<uint16_t>(state_->httpPort); }
const std::string& TestServer::CaFile() const { return state_->caFile; }

void TestServer::Serve(const std::string& path, std::string body, std::string contentType) {
  std::lock_guard<std::mutex> lock(state_->filesMutex);
  state_->files[path] = {std::move(body), std::move(contentType)};
}

char TestServer::Body(uint64_t offset) {
  // Differs from block to block, so a misplaced block shows.
  return static_cast<char>((offset * 131 + (offset >> 10) * 7 + (offset >> 20)) & 0xFF);
}

std::string TestServer::BodyText(size_t size) {
  std::string text(size, '\0');
  for (size_t i = 0; i < size; ++i) text[i] = Body(i);
  return text;
}

std::string TestServer::ErrorPage(int status) {
  return "<html><head><title>" + std::to_string(status) + "</title></head><body><h1>Status " +
         std::to_string(status) + "</h1><p>This is a page, not the file.</p></body></html>";
}

}  // namespace pellumbra::testing
