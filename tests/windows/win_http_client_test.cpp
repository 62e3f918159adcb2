// The WinInet client against loopback peers: one that takes the connection
// and never answers (its limits and a Cancel end the wait for the headers),
// one that drips its body (the rate floor ends it).
#include "platform/win/win_http_client.h"

#include <gtest/gtest.h>
#include <winsock2.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace pellumbra {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A port of 127.0.0.1 whose connections the system completes but nobody
// accepts or answers.
class SilentPeer {
 public:
  SilentPeer() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    socket_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof address;
    EXPECT_EQ(bind(socket_, reinterpret_cast<sockaddr*>(&address), size), 0);
    EXPECT_EQ(listen(socket_, 8), 0);
    EXPECT_EQ(getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size), 0);
    port_ = ntohs(address.sin_port);
  }
  ~SilentPeer() {
    closesocket(socket_);
    WSACleanup();
  }
  uint16_t port() const { return port_; }
  SOCKET listening() const { return socket_; }

 private:
  SOCKET socket_ = INVALID_SOCKET;
  uint16_t port_ = 0;
};

// A peer that answers one request with a length of 100000 and then a body
// byte every 50 ms, until the client goes.
class DrippingPeer {
 public:
  DrippingPeer() {
    thread_ = std::thread([this] {
      SOCKET client = accept(listener_.listening(), nullptr, nullptr);
      if (client == INVALID_SOCKET) return;
      char request[4096];
      recv(client, request, sizeof request, 0);
      const char headers[] =
          "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
          "Content-Length: 100000\r\n\r\n";
      bool open = send(client, headers, sizeof headers - 1, 0) > 0;
      while (open && !stop_) {
        open = send(client, "x", 1, 0) == 1;
        std::this_thread::sleep_for(50ms);
      }
      closesocket(client);
    });
  }
  ~DrippingPeer() {
    stop_ = true;
    thread_.join();
  }
  uint16_t port() const { return listener_.port(); }

 private:
  SilentPeer listener_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

struct Outcome {
  bool sent;
  uint32_t error;
  Clock::duration took;
};

Outcome SendTo(const SilentPeer& peer, HttpLimits limits, std::function<bool()> cancelled) {
  WinHttpClient client(limits);
  uint32_t error = 0;
  auto session = client.Open("VantrelDownload", error);
  auto connection = session->Connect("127.0.0.1", peer.port(), error);
  auto request = connection->OpenRequest("file.cab", false, error);
  request->AbortWhen(std::move(cancelled));
  const auto start = Clock::now();
  const bool sent = request->Send();
  return {sent, request->error(), Clock::now() - start};
}

TEST(WinHttpClientTest, HeadersThatDoNotComeInTimeFailAsATimeout) {
  SilentPeer peer;
  // Each receive may wait the whole minute: only the limit on the headers
  // as a whole can end this.
  const Outcome outcome = SendTo(peer, HttpLimits{300ms, 60s}, [] { return false; });
  EXPECT_FALSE(outcome.sent);
  EXPECT_EQ(outcome.error, kHttpErrorTimeout);
  EXPECT_LT(outcome.took, 10s);
}

TEST(WinHttpClientTest, ACancelEndsTheWaitForTheHeaders) {
  SilentPeer peer;
  const auto cancelAt = Clock::now() + 300ms;
  const Outcome outcome =
      SendTo(peer, HttpLimits{}, [cancelAt] { return Clock::now() >= cancelAt; });
  EXPECT_FALSE(outcome.sent);
  EXPECT_EQ(outcome.error, kHttpErrorOperationCancelled);
  // Within a second of the Cancel, with room for a loaded machine.
  EXPECT_LT(outcome.took, 300ms + 2s);
}

TEST(WinHttpClientTest, ABodyBelowTheRateFloorFailsAsATimeout) {
  DrippingPeer peer;
  // 20 bytes a second against a floor of 100: never a stall, but too slow.
  WinHttpClient client(HttpLimits{10s, 10s, 400ms, 100});
  uint32_t error = 0;
  auto session = client.Open("VantrelDownload", error);
  auto connection = session->Connect("127.0.0.1", peer.port(), error);
  auto request = connection->OpenRequest("file.cab", false, error);
  ASSERT_TRUE(request->Send()) << request->error();
  char buffer[10240];
  const auto start = Clock::now();
  EXPECT_FALSE(request->ReceiveBody(buffer, sizeof buffer, [](uint32_t) { return true; }));
  EXPECT_EQ(request->error(), kHttpErrorTimeout);
  EXPECT_LT(Clock::now() - start, 10s);
}

}  // namespace
}  // namespace pellumbra
