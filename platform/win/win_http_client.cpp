#include "platform/win/win_http_client.h"

#include <windows.h>
#include <wininet.h>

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

class WinRequest : public HttpRequest {
 public:
  explicit WinRequest(HINTERNET request) : request_(request) {}

  bool Send() override { return Check(HttpSendRequestA(request_.get(), nullptr, 0, nullptr, 0)); }

  bool QueryContentLength(uint32_t& length) override {
    return QueryNumber(HTTP_QUERY_CONTENT_LENGTH, length);
  }

  bool Read(void* buffer, uint32_t size, uint32_t& done) override {
    DWORD read = 0;
    const bool ok = Check(InternetReadFile(request_.get(), buffer, size, &read));
    done = ok ? read : 0;
    return ok;
  }

  bool QueryContentType(std::string& type) override {
    char text[kContentTypeBuffer] = {};
    DWORD size = sizeof text;
    if (!Check(HttpQueryInfoA(request_.get(), HTTP_QUERY_CONTENT_TYPE, text, &size, nullptr)))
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
    if (!HttpQueryInfoA(request_.get(), HTTP_QUERY_STATUS_TEXT, text, &size, nullptr)) return {};
    return text;
  }

  uint32_t error() const override { return error_; }

 private:
  bool Check(BOOL ok) {
    if (!ok) error_ = GetLastError();
    return ok != FALSE;
  }

  bool QueryNumber(DWORD query, uint32_t& value) {
    DWORD number = 0;
    DWORD size = sizeof number;
    if (!Check(HttpQueryInfoA(request_.get(), query | HTTP_QUERY_FLAG_NUMBER, &number, &size,
                              nullptr)))
      return false;
    value = number;
    return true;
  }

  InternetHandle request_;
  uint32_t error_ = 0;
};

class WinConnection : public HttpConnection {
 public:
  explicit WinConnection(HINTERNET connection) : connection_(connection) {}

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
    return std::make_unique<WinRequest>(request);
  }

 private:
  InternetHandle connection_;
};

class WinSession : public HttpSession {
 public:
  explicit WinSession(HINTERNET session) : session_(session) {}

  std::unique_ptr<HttpConnection> Connect(const std::string& host, uint16_t port,
                                          uint32_t& error) override {
    HINTERNET connection = InternetConnectA(session_.get(), host.c_str(), port, nullptr, nullptr,
                                            INTERNET_SERVICE_HTTP, 0, 0);
    if (!connection) {
      error = GetLastError();
      return nullptr;
    }
    return std::make_unique<WinConnection>(connection);
  }

 private:
  InternetHandle session_;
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
  return std::make_unique<WinSession>(session);
}

std::string WinHttpClient::ErrorText(uint32_t error) {
  return ModuleMessageText(GetModuleHandleA("wininet.dll"), error,
                           MAKELANGID(LANG_NEUTRAL, SUBLANG_SYS_DEFAULT));
}

}  // namespace pellumbra
