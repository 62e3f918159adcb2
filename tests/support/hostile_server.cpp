#include "support/hostile_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace pellumbra::testing {
namespace {

using namespace std::chrono_literals;

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

// A socket listening on a free port of 127.0.0.1.
int Listen(int backlog, uint16_t& port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = Loopback(0);
  socklen_t size = sizeof address;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      listen(fd, backlog) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
    throw std::runtime_error("hostile server: cannot listen on 127.0.0.1");
  port = ntohs(address.sin_port);
  return fd;
}

std::string Repeated(const std::string& piece, size_t times) {
  std::string text;
  for (size_t i = 0; i < times; ++i) text += piece;
  return text;
}

std::string Decoded(std::string text) {
  for (size_t at; (at = text.find("%2C")) != std::string::npos;) text.replace(at, 3, ",");
  return text;
}

}  // namespace

struct HostileServer::State {
  // One connection as a behaviour sees it.
  class Peer {
   public:
    Peer(int fd, const std::atomic<bool>& stopping) : fd_(fd), stopping_(stopping) {}
    // False once the client has gone or the server stops.
    bool Send(const std::string& text) {
      size_t sent = 0;
      while (sent < text.size() && !stopping_) {
        const ssize_t n = send(fd_, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
      }
      return !stopping_;
    }
    // Waits, as long as the server runs and the client stays.
    bool Pause(std::chrono::milliseconds time) {
      const auto end = std::chrono::steady_clock::now() + time;
      while (!stopping_ && std::chrono::steady_clock::now() < end) {
        char byte;
        if (recv(fd_, &byte, 1, MSG_DONTWAIT | MSG_PEEK) == 0) return false;  // closed
        std::this_thread::sleep_for(5ms);
      }
      return !stopping_;
    }
    void Hold() {
      while (Pause(1s)) {
      }
    }
    void Forever(const std::string& text) {
      while (Send(text)) {
      }
    }

   private:
    int fd_;
    const std::atomic<bool>& stopping_;
  };
  using Behaviour = std::function<void(Peer&, const std::string& path)>;

  std::atomic<bool> stopping{false};
  int httpFd = -1, silentFd = -1, fullFd = -1;
  uint16_t httpPort = 0, silentPort = 0, fullPort = 0;
  std::vector<int> fillers;  // wait in the full queue
  std::vector<std::thread> threads;
  std::mutex connectionsMutex;
  std::vector<int> connections;
  std::map<std::string, Behaviour> behaviours;

  void AddBehaviours();
  void Accept(int listener, bool readRequest);
  void Serve(int fd, bool readRequest);
};

void HostileServer::State::AddBehaviours() {
  const std::string ok = "HTTP/1.1 200 OK\r\n";
  const std::string octets = "Content-Type: application/octet-stream\r\n";
  behaviours["/endless-headers"] = [=](Peer& p, const std::string&) {
    if (p.Send(ok)) p.Forever(Repeated("X-Filler: 0123456789abcdef\r\n", 64));
  };
  behaviours["/endless-header-line"] = [=](Peer& p, const std::string&) {
    if (p.Send(ok + "X-Filler: ")) p.Forever(std::string(4096, 'a'));
  };
  behaviours["/endless-interim"] = [](Peer& p, const std::string&) {
    p.Forever(Repeated("HTTP/1.1 100 Continue\r\n\r\n", 16));
  };
  behaviours["/unparsable-status"] = [](Peer& p, const std::string&) {
    if (p.Send("HTTP/1.1 abc Nonsense\r\n"))
      p.Forever(Repeated("X-Filler: 0123456789abcdef\r\n", 64));
  };
  behaviours["/trickled-headers"] = [=](Peer& p, const std::string&) {
    const std::string headers = ok + Repeated("X-Slow: 0123456789\r\n", 1000);
    for (char byte : headers)
      if (!p.Send(std::string(1, byte)) || !p.Pause(kTrickle)) return;
  };
  behaviours["/silent-after-status"] = [=](Peer& p, const std::string&) {
    if (p.Send(ok)) p.Hold();
  };
  behaviours["/silent-after-headers"] = [=](Peer& p, const std::string&) {
    if (p.Send(ok + octets + "Content-Length: 100000\r\n\r\n" + kBody)) p.Hold();
  };
  behaviours["/dripping-body"] = [=](Peer& p, const std::string&) {
    if (!p.Send(ok + octets + "Content-Length: 100000\r\n\r\n")) return;
    while (p.Send("x") && p.Pause(kTrickle)) {
    }
  };
  behaviours["/silent"] = [](Peer& p, const std::string&) { p.Hold(); };
  behaviours["/length/"] = [=](Peer& p, const std::string& path) {
    p.Send(ok + octets + "Content-Length: " + Decoded(path.substr(8)) + "\r\n\r\n" + kBody);
  };
  behaviours["/length-then-x"] = [=](Peer& p, const std::string&) {
    p.Send(ok + octets + "Content-Length: 3\r\nContent-Length: x\r\n\r\n" + kBody);
  };
  behaviours["/lengths/"] = [=](Peer& p, const std::string& path) {
    const size_t slash = path.find('/', 9);
    const std::string first = path.substr(9, slash - 9);
    const std::string body = std::string(kBody).substr(0, static_cast<size_t>(std::stoul(first)));
    p.Send(ok + octets + "Content-Length: " + first +
           "\r\nContent-Length: " + path.substr(slash + 1) + "\r\n\r\n" + body);
  };
  behaviours["/chunked-and-length"] = [=](Peer& p, const std::string&) {
    p.Send(ok + octets + "Transfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\n3\r\n" + kBody +
           "\r\n0\r\n\r\n");
  };
  behaviours["/chunk-size-overflow"] = [=](Peer& p, const std::string&) {
    p.Send(ok + octets + "Transfer-Encoding: chunked\r\n\r\n10000000000000003\r\n" + kBody +
           "\r\n0\r\n\r\n");
  };
  behaviours["/close-in-headers"] = [=](Peer& p, const std::string&) {
    p.Send(ok + octets + "Content-Le");
  };
}

// The request's path, once its header block is read; empty when none came.
static std::string ReadRequestPath(int fd) {
  std::string request;
  char buffer[1024];
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < 16384) {
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return {};
    request.append(buffer, static_cast<size_t>(n));
  }
  const size_t start = request.find(' ');
  const size_t end = request.find(' ', start + 1);
  if (start == std::string::npos || end == std::string::npos) return {};
  return request.substr(start + 1, end - start - 1);
}

void HostileServer::State::Serve(int fd, bool readRequest) {
  Peer peer(fd, stopping);
  const std::string path = readRequest ? ReadRequestPath(fd) : std::string();
  // The longest name that begins the path: "/length/" serves "/length/5".
  const Behaviour* found = nullptr;
  size_t longest = 0;
  for (const auto& [name, behaviour] : behaviours) {
    const bool matches = name.back() == '/' ? path.rfind(name, 0) == 0 : path == name;
    if (matches && name.size() > longest) {
      found = &behaviour;
      longest = name.size();
    }
  }
  if (!readRequest) {
    peer.Hold();
  } else if (found != nullptr) {
    (*found)(peer, path);
  }
  std::lock_guard<std::mutex> lock(connectionsMutex);
  std::erase(connections, fd);
  close(fd);
}

void HostileServer::State::Accept(int listener, bool readRequest) {
  for (;;) {
    const int fd = accept(listener, nullptr, nullptr);
    if (fd < 0) return;  // shut down
    std::lock_guard<std::mutex> lock(connectionsMutex);
    if (stopping) {
      close(fd);
      return;
    }
    connections.push_back(fd);
    threads.emplace_back([this, fd, readRequest] { Serve(fd, readRequest); });
  }
}

HostileServer::HostileServer() : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.AddBehaviours();
  s.httpFd = Listen(16, s.httpPort);
  s.silentFd = Listen(16, s.silentPort);
  // A queue of one: the connections below fill it, and as nothing accepts
  // them, a further connection's handshake is never answered.
  s.fullFd = Listen(0, s.fullPort);
  for (int i = 0; i < 3; ++i) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    const sockaddr_in address = Loopback(s.fullPort);
    connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    s.fillers.push_back(fd);
  }
  std::this_thread::sleep_for(50ms);  // the fillers' handshakes
  std::lock_guard<std::mutex> lock(s.connectionsMutex);
  s.threads.emplace_back([&s] { s.Accept(s.httpFd, true); });
  s.threads.emplace_back([&s] { s.Accept(s.silentFd, false); });
}

HostileServer::~HostileServer() {
  State& s = *state_;
  {
    std::lock_guard<std::mutex> lock(s.connectionsMutex);
    s.stopping = true;
    for (int fd : {s.httpFd, s.silentFd}) shutdown(fd, SHUT_RDWR);
    for (int fd : s.connections) shutdown(fd, SHUT_RDWR);
  }
  // No thread is added once stopping is set.
  for (size_t i = 0;; ++i) {
    std::thread thread;
    {
      std::lock_guard<std::mutex> lock(s.connectionsMutex);
      if (i >= s.threads.size()) break;
      thread = std::move(s.threads[i]);
    }
    thread.join();
  }
  for (int fd : s.fillers) close(fd);
  for (int fd : {s.httpFd, s.silentFd, s.fullFd}) close(fd);
}

std::string HostileServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(state_->httpPort) + path;
}

std::string HostileServer::SilentTlsUrl() const {
  return "https://127.0.0.1:" + std::to_string(state_->silentPort) + "/file.cab";
}

std::string HostileServer::UnansweredUrl() const {
  return "http://127.0.0.1:" + std::to_string(state_->fullPort) + "/file.cab";
}

}  // namespace pellumbra::testing
