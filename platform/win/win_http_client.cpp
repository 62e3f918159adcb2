#include "platform/win/win_http_client.h"

#include <windows.h>
#include <wininet.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/win/win_system.h"

namespace pellumbra {
namespace {

// One WinInet handle, closed with the object.
class InternetHandle {
 public:
  explicit InternetHandle(HINTERNET handle) : handle_(handle) {}
  ~InternetHandle() {
    if (handle_) InternetCloseHandle(handle_);
  }
  InternetHandle(const InternetHandle&) = delete;
  InternetHandle& operator=(const InternetHandle&) = delete;
  HINTERNET get() const { return handle_; }

 private:
  HINTERNET handle_;
};

// Closes a request's handle from a second thread when the transfer is
// cancelled or its headers are late: closing is how a blocked WinInet call
// is ended. The handle is closed once, by the watch or by the request.
class RequestWatch {
 public:
  enum class Reason { None, Cancelled, Late };

  RequestWatch(HINTERNET request, std::chrono::milliseconds headerLimit)
      : request_(request), headerLimit_(headerLimit) {}
  ~RequestWatch() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ending_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
    if (reason_ == Reason::None) InternetCloseHandle(request_);
  }
  RequestWatch(const RequestWatch&) = delete;
  RequestWatch& operator=(const RequestWatch&) = delete;

  // From now on the headers must be complete by the limit.
  void Start(std::function<bool()> cancelled) {
    cancelled_ = std::move(cancelled);
    headerDeadline_ = Clock::now() + headerLimit_;
    thread_ = std::thread([this] { Watch(); });
  }
  void HeadersArrived() {
    std::lock_guard<std::mutex> lock(mutex_);
    headersArrived_ = true;
  }
  Reason reason() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return reason_;
  }

 private:
  using Clock = std::chrono::steady_clock;

  void Watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!ending_) {
      changed_.wait_for(lock, std::chrono::milliseconds(100));
      if (ending_) break;
      if (cancelled_ && cancelled_()) {
        reason_ = Reason::Cancelled;
      } else if (!headersArrived_ && Clock::now() >= headerDeadline_) {
        reason_ = Reason::Late;
      } else {
        continue;
      }
      InternetCloseHandle(request_);
      return;
    }
  }

  HINTERNET request_;
  std::chrono::milliseconds headerLimit_;
  std::function<bool()> cancelled_;
  Clock::time_point headerDeadline_;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool ending_ = false;
  bool headersArrived_ = false;
  Reason reason_ = Reason::None;
};

class WinRequest : public HttpRequest {
 public:
  WinRequest(HINTERNET request, const HttpLimits& limits) : request_(request), watch_(request, limits.headers) {
    // A receive that waits longer than this has stalled; connecting and
    // sending are bounded by the header limit.
    SetTimeout(INTERNET_OPTION_RECEIVE_TIMEOUT, limits.stall);
    SetTimeout(INTERNET_OPTION_CONNECT_TIMEOUT, limits.headers);
    SetTimeout(INTERNET_OPTION_SEND_TIMEOUT, limits.headers);
  }

  void AbortWhen(std::function<bool()> cancelled) override { cancelled_ = std::move(cancelled); }

  bool Send() override {
    watch_.Start(cancelled_);
    const bool sent = Check(HttpSendRequestA(request_, nullptr, 0, nullptr, 0));
    watch_.HeadersArrived();
    return sent;
  }

  bool QueryContentLength(uint32_t& length) override {
    return QueryNumber(HTTP_QUERY_CONTENT_LENGTH, length);
  }

  bool ReceiveBody(char* buffer, uint32_t size, const BlockSink& block) override {
    for (;;) {
      DWORD read = 0;
      if (!Check(InternetReadFile(request_, buffer, size, &read))) return false;
      if (read == 0 || !block(read)) return true;
    }
  }

  bool QueryContentType(std::string& type) override {
    char text[kContentTypeBuffer] = {};
    DWORD size = sizeof text;
    if (!Check(HttpQueryInfoA(request_, HTTP_QUERY_CONTENT_TYPE, text, &size, nullptr)))
      return false;
    type = text;
    return true;
  }

  uint32_t StatusCode() const override {
    uint32_t status = 0;
    return const_cast<WinRequest*>(this)->QueryNumber(HTTP_QUERY_STATUS_CODE, status) ? status
                                                                                       : 0;
  }

  std::string StatusText() const override {
    char text[256] = {};
    DWORD size = sizeof text;
    if (!HttpQueryInfoA(request_, HTTP_QUERY_STATUS_TEXT, text, &size, nullptr)) return {};
    return text;
  }

  uint32_t error() const override { return error_; }

 private:
  void SetTimeout(DWORD option, std::chrono::milliseconds limit) {
    DWORD ms = static_cast<DWORD>(limit.count());
    InternetSetOptionA(request_, option, &ms, sizeof ms);
  }

  // A call that failed because the watch closed the handle reports why.
  bool Check(BOOL ok) {
    if (ok) return true;
    switch (watch_.reason()) {
      case RequestWatch::Reason::Cancelled:
        error_ = kHttpErrorOperationCancelled;
        break;
      case RequestWatch::Reason::Late:
        error_ = kHttpErrorTimeout;
        break;
      case RequestWatch::Reason::None:
        error_ = GetLastError();
        break;
    }
    return false;
  }

  bool QueryNumber(DWORD query, uint32_t& value) {
    DWORD number = 0;
    DWORD size = sizeof number;
    if (!Check(HttpQueryInfoA(request_, query | HTTP_QUERY_FLAG_NUMBER, &number, &size,
                              nullptr)))
      return false;
    value = number;
    return true;
  }

  HINTERNET request_;
  RequestWatch watch_;  // closes request_
  std::function<bool()> cancelled_;
  uint32_t error_ = 0;
};

class WinConnection : public HttpConnection {
 public:
  WinConnection(HINTERNET connection, const HttpLimits& limits)
      : connection_(connection), limits_(limits) {}

  std::unique_ptr<HttpRequest> OpenRequest(const std::string& objectName, bool secure,
                                           uint32_t& error) override {
    // Never served from, nor stored into, the local cache.
    DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE;
    if (secure) flags |= INTERNET_FLAG_SECURE;
    HINTERNET request = HttpOpenRequestA(connection_.get(), "GET", objectName.c_str(), "HTTP/1.1",
                                         nullptr, nullptr, flags, 0);
    if (!request) {
      error = GetLastError();
      return nullptr;
    }
    return std::make_unique<WinRequest>(request, limits_);
  }

 private:
  InternetHandle connection_;
  HttpLimits limits_;
};

class WinSession : public HttpSession {
 public:
  WinSession(HINTERNET session, const HttpLimits& limits) : session_(session), limits_(limits) {}

  std::unique_ptr<HttpConnection> Connect(const std::string& host, uint16_t port,
                                          uint32_t& error) override {
    HINTERNET connection = InternetConnectA(session_.get(), host.c_str(), port, nullptr, nullptr,
                                            INTERNET_SERVICE_HTTP, 0, 0);
    if (!connection) {
      error = GetLastError();
      return nullptr;
    }
    return std::make_unique<WinConnection>(connection, limits_);
  }

 private:
  InternetHandle session_;
  HttpLimits limits_;
};

}  // namespace

bool WinHttpClient::CrackUrl(const std::string& url, UrlParts& parts, uint32_t& error) {
  char host[kUrlHostBuffer] = {};
  char user[kUrlUserBuffer] = {};
  char password[kUrlPasswordBuffer] = {};
  char path[kUrlPathBuffer] = {};
  URL_COMPONENTSA components{};
  components.dwStructSize = sizeof components;
  components.lpszHostName = host;
  components.dwHostNameLength = sizeof host;
  components.lpszUserName = user;
  components.dwUserNameLength = sizeof user;
  components.lpszPassword = password;
  components.dwPasswordLength = sizeof password;
  components.lpszUrlPath = path;
  components.dwUrlPathLength = sizeof path;
  if (!InternetCrackUrlA(url.c_str(), 0, ICU_ESCAPE, &components)) {
    error = GetLastError();
    return false;
  }
  parts.host = host;
  parts.path = path;
  parts.port = components.nPort;
  parts.scheme = components.nScheme;
  return true;
}

std::unique_ptr<HttpSession> WinHttpClient::Open(const std::string& agent, uint32_t& error) {
  HINTERNET session =
      InternetOpenA(agent.c_str(), INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  if (!session) {
    error = GetLastError();
    return nullptr;
  }
  return std::make_unique<WinSession>(session, limits_);
}

std::string WinHttpClient::ErrorText(uint32_t error) {
  return ModuleMessageText(GetModuleHandleA("wininet.dll"), error,
                           MAKELANGID(LANG_NEUTRAL, SUBLANG_SYS_DEFAULT));
}

}  // namespace pellumbra
