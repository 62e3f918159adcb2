#include "tools/download-server/download_server.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

#include "tools/download-server/bounded_http_server.h"

namespace pellumbra {
namespace {

constexpr size_t kChunk = 64 * 1024;
constexpr auto kTick = std::chrono::milliseconds(50);

// The file a request path names, resolved: a regular file inside the
// (resolved) root, or nothing. Each segment is appended on its own, so that a
// path starting "//" (or "/%2F", decoded) cannot turn absolute and replace
// the root; links and dot segments are resolved before the file is taken to
// lie inside.
std::optional<std::filesystem::path> FileInside(const std::filesystem::path& root,
                                                const std::string& path) {
  if (path.empty() || path[0] != '/' || path.find('\\') != std::string::npos ||
      path.find('\0') != std::string::npos)
    return std::nullopt;
  std::filesystem::path candidate = root;
  for (size_t start = 1; start <= path.size();) {
    size_t end = std::min(path.find('/', start), path.size());
    if (end > start) candidate /= path.substr(start, end - start);
    start = end + 1;
  }
  std::error_code error;
  std::filesystem::path resolved = std::filesystem::canonical(candidate, error);
  if (error) return std::nullopt;
  auto [rootPart, filePart] =
      std::mismatch(root.begin(), root.end(), resolved.begin(), resolved.end());
  if (rootPart != root.end() || filePart == resolved.end()) return std::nullopt;
  if (!std::filesystem::is_regular_file(resolved, error)) return std::nullopt;
  return resolved;
}

// An open file, shared by a response's body provider, closed with the last
// owner.
struct OpenFile {
  explicit OpenFile(int descriptor) : fd(descriptor) {}
  ~OpenFile() { ::close(fd); }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int fd;
};

// Opens a resolved file, or nothing when it has been swapped for a link or
// something else than a regular file meanwhile.
std::shared_ptr<OpenFile> OpenRegularFile(const std::filesystem::path& file, size_t& size) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  auto open = std::make_shared<OpenFile>(fd);
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  size = static_cast<size_t>(st.st_size);
  return open;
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

DownloadServer::DownloadServer(std::filesystem::path root, DownloadServerLimits limits)
    : root_(std::move(root)), server_(std::make_unique<BoundedHttpServer>(limits)) {
  // Without the library's default of a shared port, a second server on the
  // same port fails to start instead of taking half of the requests.
  server_->set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  server_->Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
    std::optional<std::filesystem::path> file = FileInside(resolvedRoot_, request.path);
    size_t size = 0;
    std::shared_ptr<OpenFile> open = file ? OpenRegularFile(*file, size) : nullptr;
    if (!open) {
      response.status = 404;
      response.set_content(kNotFoundPage, "text/html");
      Record(request.path, response.status);
      return;
    }
    Record(request.path, 200);
    response.set_content_provider(
        size, ContentType(*file),
        [this, open, buffer = std::make_shared<std::vector<char>>(kChunk)](
            size_t offset, size_t length, httplib::DataSink& sink) {
          if (stopping_) return false;
          const size_t rate = rate_;
          size_t n = std::min(length, kChunk);
          if (rate) {
            n = std::min(n, std::max<size_t>(1, rate * kTick.count() / 1000));
            std::this_thread::sleep_for(kTick);
          }
          const ssize_t got = ::pread(open->fd, buffer->data(), n, static_cast<off_t>(offset));
          return got > 0 && sink.write(buffer->data(), static_cast<size_t>(got));
        });
  });
}

DownloadServer::~DownloadServer() { Stop(); }

bool DownloadServer::Start(int port) {
  std::error_code error;
  resolvedRoot_ = std::filesystem::canonical(root_, error);
  if (error) return false;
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
  server_->DropConnections();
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
