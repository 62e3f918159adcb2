#include "tools/download-server/bounded_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <thread>
#include <vector>

namespace pellumbra {
namespace {

using Clock = std::chrono::steady_clock;

// Set while the accepting thread runs a connection it refuses.
thread_local bool tRefusing = false;

constexpr char kBusyResponse[] =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

bool WaitFor(socket_t sock, short events, std::chrono::milliseconds limit) {
  const auto until = Clock::now() + limit;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    if (left.count() <= 0) return false;
    pollfd entry{sock, events, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

void AddressOf(socket_t sock, bool peer, std::string& ip, int& port) {
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  auto* any = reinterpret_cast<sockaddr*>(&address);
  if ((peer ? ::getpeername(sock, any, &size) : ::getsockname(sock, any, &size)) != 0 ||
      address.ss_family != AF_INET)
    return;
  const auto* in = reinterpret_cast<const sockaddr_in*>(&address);
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
  ip = text;
  port = ntohs(in->sin_port);
}

// A connection's stream: reads end at the request's deadline, each send
// waits at most the stall limit for room.
class DeadlineStream final : public httplib::Stream {
 public:
  DeadlineStream(socket_t sock, Clock::time_point readDeadline, std::chrono::milliseconds stall)
      : sock_(sock), readDeadline_(readDeadline), stall_(stall) {}

  bool is_readable() const override {
    return WaitFor(
        sock_, POLLIN,
        std::chrono::duration_cast<std::chrono::milliseconds>(readDeadline_ - Clock::now()));
  }
  bool is_writable() const override { return WaitFor(sock_, POLLOUT, stall_); }
  ssize_t read(char* ptr, size_t size) override {
    if (!is_readable()) return -1;
    ssize_t got;
    do got = ::recv(sock_, ptr, size, 0);
    while (got < 0 && errno == EINTR);
    return got;
  }
  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    ssize_t sent;
    do sent = ::send(sock_, ptr, size, MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    return sent;
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    AddressOf(sock_, true, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    AddressOf(sock_, false, ip, port);
  }
  socket_t socket() const override { return sock_; }

 private:
  socket_t sock_;
  Clock::time_point readDeadline_;
  std::chrono::milliseconds stall_;
};

}  // namespace

// A fixed set of threads over a bounded queue; a connection that finds the
// workers busy and the queue full is run at once on the accepting thread,
// marked as refused.
class BoundedHttpServer::WorkerPool final : public httplib::TaskQueue {
 public:
  WorkerPool(size_t workers, size_t capacity) : capacity_(capacity) {
    for (size_t i = 0; i < workers; ++i) threads_.emplace_back([this] { Work(); });
  }
  ~WorkerPool() override = default;

  void enqueue(std::function<void()> job) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (busy_ + jobs_.size() < capacity_) {
        jobs_.push_back(std::move(job));
        wake_.notify_one();
        return;
      }
    }
    tRefusing = true;
    job();
    tRefusing = false;
  }

  void shutdown() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ending_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }

 private:
  void Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return ending_ || !jobs_.empty(); });
      if (jobs_.empty()) return;
      std::function<void()> job = std::move(jobs_.front());
      jobs_.pop_front();
      ++busy_;
      lock.unlock();
      job();
      lock.lock();
      --busy_;
    }
  }

  const size_t capacity_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  size_t busy_ = 0;
  bool ending_ = false;
  std::vector<std::thread> threads_;
};

BoundedHttpServer::BoundedHttpServer(const DownloadServerLimits& limits) : limits_(limits) {
  new_task_queue = [this] { return new WorkerPool(limits_.workers, limits_.connections); };
}

bool BoundedHttpServer::process_and_close_socket(socket_t sock) {
  bool served = false;
  if (tRefusing || dropping_) {
    ::send(sock, kBusyResponse, sizeof kBusyResponse - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    // A request left unread would make the close a reset, which can cost
    // the client the answer.
    char discard[4096];
    while (::recv(sock, discard, sizeof discard, MSG_DONTWAIT) > 0) {
    }
  } else {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      open_.insert(sock);
    }
    DeadlineStream stream(sock, Clock::now() + limits_.requestTime, limits_.sendStall);
    bool closed = false;
    served = process_request(stream, true, closed, [](httplib::Request&) {});
    std::lock_guard<std::mutex> lock(mutex_);
    open_.erase(sock);
  }
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return served;
}

void BoundedHttpServer::DropConnections() {
  std::lock_guard<std::mutex> lock(mutex_);
  dropping_ = true;
  for (socket_t sock : open_) ::shutdown(sock, SHUT_RDWR);
}

}  // namespace pellumbra
