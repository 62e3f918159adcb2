#include "platform/win/win_http_client.h"

#include <windows.h>
#include <wininet.h>

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/body_rate_floor.h"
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

// The request's blocking WinInet calls, made on a thread of their own so
// that the caller can stop waiting: it looks at its stop test while a call
// runs and, when it fires, closes the request's handle, which is how
// WinInet ends a blocked call. Where closing does not end it at once (Wine
// does not), the thread finishes the call alone, with state of its own,
// while the caller goes on.
class BlockingCalls {
 public:
  enum class Stop { None, Cancelled, Late };
  // What a call sees: its buffer and the count it read.
  struct Slot {
    std::vector<char> buffer;
    DWORD read = 0;
  };
  using Call = std::function<BOOL(Slot&)>;

  BlockingCalls() : state_(std::make_shared<State>()) {
    thread_ = std::thread([state = state_] { Serve(*state); });
  }
  ~BlockingCalls() {
    {
      std::lock_guard<std::mutex> lock(state_->mutex);
      state_->quit = true;
    }
    state_->changed.notify_all();
    if (abandoned_) {
      thread_.detach();  // it ends once its call returns
    } else {
      thread_.join();
    }
  }
  BlockingCalls(const BlockingCalls&) = delete;
  BlockingCalls& operator=(const BlockingCalls&) = delete;

  Slot& slot() { return state_->slot; }

  // Runs call and waits for it, asking stop every 100 ms. Stop::None with
  // the call's result and error, or why the wait was given up (the thread
  // is then abandoned: no further call can be made).
  Stop Run(Call call, const std::function<Stop()>& stop, BOOL& ok, DWORD& error) {
    State& s = *state_;
    std::unique_lock<std::mutex> lock(s.mutex);
    s.call = std::move(call);
    s.done = false;
    s.changed.notify_all();
    while (!s.done) {
      s.changed.wait_for(lock, std::chrono::milliseconds(100));
      if (s.done) break;
      if (const Stop why = stop(); why != Stop::None) {
        abandoned_ = true;
        return why;
      }
    }
    ok = s.ok;
    error = s.error;
    return Stop::None;
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    Call call;
    bool done = true;
    bool quit = false;
    BOOL ok = FALSE;
    DWORD error = 0;
    Slot slot;
  };

  static void Serve(State& s) {
    std::unique_lock<std::mutex> lock(s.mutex);
    for (;;) {
      s.changed.wait(lock, [&] { return s.quit || s.call; });
      if (!s.call) return;
      Call call = std::move(s.call);
      s.call = nullptr;
      lock.unlock();
      const BOOL ok = call(s.slot);
      const DWORD error = ok ? 0 : GetLastError();
      lock.lock();
      s.ok = ok;
      s.error = error;
      s.done = true;
      s.changed.notify_all();
    }
  }

  std::shared_ptr<State> state_;
  std::thread thread_;
  bool abandoned_ = false;
};

class WinRequest : public HttpRequest {
 public:
  WinRequest(HINTERNET request, const HttpLimits& limits) : request_(request), limits_(limits) {
    // A receive that waits longer than this has stalled; connecting and
    // sending are bounded by the header limit.
    SetTimeout(INTERNET_OPTION_RECEIVE_TIMEOUT, limits.stall);
    SetTimeout(INTERNET_OPTION_CONNECT_TIMEOUT, limits.headers);
    SetTimeout(INTERNET_OPTION_SEND_TIMEOUT, limits.headers);
  }
  ~WinRequest() override {
    if (request_ != nullptr) InternetCloseHandle(request_);
  }
  WinRequest(const WinRequest&) = delete;
  WinRequest& operator=(const WinRequest&) = delete;

  void AbortWhen(std::function<bool()> cancelled) override { cancelled_ = std::move(cancelled); }

  bool Send() override {
    const auto deadline = Clock::now() + limits_.headers;
    HINTERNET request = request_;
    return Blocking(
        [request](BlockingCalls::Slot&) {
          return HttpSendRequestA(request, nullptr, 0, nullptr, 0);
        },
        [this, deadline] {
          if (Clock::now() >= deadline) return BlockingCalls::Stop::Late;
          return CancelStop();
        });
  }

  bool QueryContentLength(uint32_t& length) override {
    return QueryNumber(HTTP_QUERY_CONTENT_LENGTH, length);
  }

  // A read waits at most the stall limit (the receive timeout); the rate
  // floor is looked at while a read waits and after each one.
  bool ReceiveBody(char* buffer, uint32_t size, const BlockSink& block) override {
    BlockingCalls::Slot& slot = calls_.slot();
    slot.buffer.resize(size);
    HINTERNET request = request_;
    BodyRateFloor floor(limits_, Clock::now());
    for (;;) {
      const bool ok = Blocking(
          [request, size](BlockingCalls::Slot& s) {
            return InternetReadFile(request, s.buffer.data(), size, &s.read);
          },
          [this, &floor] {
            if (floor.TooSlow(Clock::now())) return BlockingCalls::Stop::Late;
            return CancelStop();
          });
      if (!ok) return false;
      if (slot.read == 0) return true;
      floor.Add(slot.read);
      if (floor.TooSlow(Clock::now())) return GiveUp(kHttpErrorTimeout);
      std::memcpy(buffer, slot.buffer.data(), slot.read);
      if (!block(slot.read)) return true;
    }
  }

  bool QueryContentType(std::string& type) override {
    char text[kContentTypeBuffer] = {};
    DWORD size = sizeof text;
    if (!Check(request_ != nullptr &&
               HttpQueryInfoA(request_, HTTP_QUERY_CONTENT_TYPE, text, &size, nullptr)))
      return false;
    type = text;
    return true;
  }

  uint32_t StatusCode() const override {
    uint32_t status = 0;
    return const_cast<WinRequest*>(this)->QueryNumber(HTTP_QUERY_STATUS_CODE, status) ? status : 0;
  }

  std::string StatusText() const override {
    char text[256] = {};
    DWORD size = sizeof text;
    if (request_ == nullptr ||
        !HttpQueryInfoA(request_, HTTP_QUERY_STATUS_TEXT, text, &size, nullptr))
      return {};
    return text;
  }

  uint32_t error() const override { return error_; }

 private:
  using Clock = std::chrono::steady_clock;

  BlockingCalls::Stop CancelStop() const {
    return cancelled_ && cancelled_() ? BlockingCalls::Stop::Cancelled : BlockingCalls::Stop::None;
  }

  // A blocking call; once given up, the handle is closed and every later
  // call fails the same way.
  bool Blocking(BlockingCalls::Call call, const std::function<BlockingCalls::Stop()>& stop) {
    if (request_ == nullptr) return false;
    BOOL ok = FALSE;
    DWORD error = 0;
    switch (calls_.Run(std::move(call), stop, ok, error)) {
      case BlockingCalls::Stop::None:
        if (!ok) error_ = error;
        return ok != FALSE;
      case BlockingCalls::Stop::Cancelled:
        return GiveUp(kHttpErrorOperationCancelled);
      case BlockingCalls::Stop::Late:
        break;
    }
    return GiveUp(kHttpErrorTimeout);
  }

  // Fails the request for good: its handle is closed.
  bool GiveUp(DWORD error) {
    error_ = error;
    InternetCloseHandle(request_);
    request_ = nullptr;
    return false;
  }

  void SetTimeout(DWORD option, std::chrono::milliseconds limit) {
    DWORD ms = static_cast<DWORD>(limit.count());
    InternetSetOptionA(request_, option, &ms, sizeof ms);
  }

  bool Check(bool ok) {
    if (!ok && request_ != nullptr) error_ = GetLastError();
    return ok;
  }

  bool QueryNumber(DWORD query, uint32_t& value) {
    DWORD number = 0;
    DWORD size = sizeof number;
    if (!Check(request_ != nullptr &&
               HttpQueryInfoA(request_, query | HTTP_QUERY_FLAG_NUMBER, &number, &size, nullptr)))
      return false;
    value = number;
    return true;
  }

  HINTERNET request_;
  HttpLimits limits_;
  std::function<bool()> cancelled_;
  BlockingCalls calls_;  // idle or given up whenever the request is closed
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
