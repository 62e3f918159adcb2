#include "download_server.h"

#include <httplib.h>
#include <sys/socket.h>

#include <chrono>
#include <fstream>
#include <iterator>

namespace pellumbra {
namespace {

constexpr size_t kChunk = 64 * 1024;
constexpr auto kTick = std::chrono::milliseconds(50);

// A path below the root, or nothing for one that would leave it.
bool SafeRelativePath(const std::string& path, std::filesystem::path& relative) {
  if (path.empty() || path[0] != '/' || path.find('\\') != std::string::npos ||
      path.find('\0') != std::string::npos)
    return false;
  relative = std::filesystem::path(path.substr(1)).lexically_normal();
  for (const auto& part : relative)
    if (part == "..") return false;
  return !relative.empty();
}

std::string ContentType(const std::filesystem::path& file) {
  std::string ext = file.extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".cab" ? "application/vnd.ms-cab-compressed" : "application/octet-stream";
}

const char* kNotFoundPage =
    "<html><head><title>404 Not Found</title></head>"
    "<body><h1>Not Found</h1><p>The requested file is not on this server.</p></body></html>";

}  // namespace

DownloadServer::DownloadServer(std::filesystem::path root)
    : root_(std::move(root)), server_(std::make_unique<httplib::Server>()) {
  // Without the library's default of a shared port, a second server on the
  // same port fails to start instead of taking half of the requests.
  server_->set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  server_->Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
    std::filesystem::path relative;
    std::error_code error;
    if (!SafeRelativePath(request.path, relative) ||
        !std::filesystem::is_regular_file(root_ / relative, error)) {
      response.status = 404;
      response.set_content(kNotFoundPage, "text/html");
      Record(request.path, response.status);
      return;
    }
    std::ifstream in(root_ / relative, std::ios::binary);
    auto body = std::make_shared<std::string>(std::istreambuf_iterator<char>(in),
                                              std::istreambuf_iterator<char>());
    Record(request.path, 200);
    response.set_content_provider(
        body->size(), ContentType(relative),
        [this, body](size_t offset, size_t length, httplib::DataSink& sink) {
          if (stopping_) return false;
          const size_t rate = rate_;
          size_t n = std::min(length, kChunk);
          if (rate) {
            n = std::min(n, std::max<size_t>(1, rate * kTick.count() / 1000));
            std::this_thread::sleep_for(kTick);
          }
          return sink.write(body->data() + offset, n);
        });
  });
}

DownloadServer::~DownloadServer() { Stop(); }

bool DownloadServer::Start(int port) {
  if (port == 0) {
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) return false;
  } else {
    if (!server_->bind_to_port("127.0.0.1", port)) return false;
    port_ = port;
  }
  thread_ = std::thread([this] {
    server_->listen_after_bind();
    listenEnded_ = true;
  });
  while (!server_->is_running() && !listenEnded_)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return server_->is_running();
}

void DownloadServer::Stop() {
  if (!thread_.joinable()) return;
  stopping_ = true;
  server_->stop();
  thread_.join();
}

void DownloadServer::Record(const std::string& path, int status) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(path);
  }
  if (onRequest_) onRequest_(path, status);
}

std::vector<std::string> DownloadServer::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

void DownloadServer::ClearRequests() {
  std::lock_guard<std::mutex> lock(mutex_);
  requests_.clear();
}

}  // namespace pellumbra
