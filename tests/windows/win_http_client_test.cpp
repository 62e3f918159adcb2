// The WinInet client against a loopback peer that takes the connection and
// never answers: its limits and a Cancel end the wait for the headers.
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

 private:
  SOCKET socket_ = INVALID_SOCKET;
  uint16_t port_ = 0;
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
  const Outcome outcome = SendTo(peer, HttpLimits{}, [cancelAt] { return Clock::now() >= cancelAt; });
  EXPECT_FALSE(outcome.sent);
  EXPECT_EQ(outcome.error, kHttpErrorOperationCancelled);
  // Within a second of the Cancel, with room for a loaded machine.
  EXPECT_LT(outcome.took, 300ms + 2s);
}

}  // namespace
}  // namespace pellumbra
