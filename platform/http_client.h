// The HTTP client as the download worker uses it: one GET at a time, shaped
// after the Windows Internet client (a session, a connection to a host, a
// request on it). Failures carry the client's own error numbers, which reach
// the user's messages unchanged together with the client's text for them;
// the Windows client gives its numbers, the POSIX client maps its failures
// onto the same numbers for the same situations (see posix_http_client.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace pellumbra {

// Error numbers the core itself reports through the client's texts.
constexpr uint32_t kHttpErrorInvalidUrl = 12005;
constexpr uint32_t kHttpErrorUnrecognizedScheme = 12006;
constexpr uint32_t kHttpErrorTimeout = 12002;
constexpr uint32_t kHttpErrorOperationCancelled = 12017;
constexpr uint32_t kHttpErrorConnectionReset = 12031;
constexpr uint32_t kHttpErrorHeaderNotFound = 12150;
// A part of the URL or a header does not fit its buffer.
constexpr uint32_t kHttpErrorInsufficientBuffer = 122;

// The URL parser's scheme numbers.
constexpr int kSchemeUnknown = -1;
constexpr int kSchemeHttp = 3;
constexpr int kSchemeHttps = 4;

// Buffer sizes, terminating zero included: a part that does not fit makes
// the parse (or the query) fail with kHttpErrorInsufficientBuffer.
constexpr size_t kUrlHostBuffer = 256;
constexpr size_t kUrlUserBuffer = 128;
constexpr size_t kUrlPasswordBuffer = 128;
constexpr size_t kUrlPathBuffer = 2048;
constexpr size_t kContentTypeBuffer = 260;

// How long a request may take, whatever the server does: its final
// response's headers must be complete this long after the request was
// started (name lookup, connect, TLS and redirects included), and its body
// fails after this long without a byte, or when fewer than rateFloor bytes a
// second arrived over a rateWindow (each window from the end of the last).
// All end in kHttpErrorTimeout.
struct HttpLimits {
  std::chrono::milliseconds headers{60000};
  std::chrono::milliseconds stall{60000};
  std::chrono::milliseconds rateWindow{60000};
  uint32_t rateFloor = 1;
};

struct UrlParts {
  std::string host;   // without the brackets of an IPv6 literal
  std::string path;   // escape sequences (%xx) decoded; begins with "/"
  uint16_t port = 0;  // the scheme's default when the URL names none
  int scheme = kSchemeUnknown;
};

class HttpRequest {
 public:
  // Called with the bytes placed at the start of the body's buffer; false
  // stops the transfer.
  using BlockSink = std::function<bool(uint32_t done)>;

  virtual ~HttpRequest() = default;  // closes the request
  // Aborts the transfer, in any phase and within a second, once cancelled
  // returns true; the call under way then fails with
  // kHttpErrorOperationCancelled. cancelled may be asked from another
  // thread. Set before Send.
  virtual void AbortWhen(std::function<bool()> cancelled) = 0;
  // Sends the GET and receives the final response's headers.
  virtual bool Send() = 0;
  // The Content-Length header as a 32-bit number.
  virtual bool QueryContentLength(uint32_t& length) = 0;
  // Receives the body into buffer, handing it to block whenever size bytes
  // are there or no more have arrived for now (never with 0 bytes). True at
  // the body's end or when block stopped it; false when the transfer failed.
  virtual bool ReceiveBody(char* buffer, uint32_t size, const BlockSink& block) = 0;
  // The Content-Type header; fails when it does not fit kContentTypeBuffer.
  virtual bool QueryContentType(std::string& type) = 0;
  // Status code and reason phrase of the final response, once sent.
  virtual uint32_t StatusCode() const = 0;
  virtual std::string StatusText() const = 0;
  // The error number of the last failed call on this request.
  virtual uint32_t error() const = 0;
};

class HttpConnection {
 public:
  virtual ~HttpConnection() = default;  // closes the connection handle
  // objectName is made absolute ("/" in front) by the client; secure asks
  // for https with the server's certificate verified.
  virtual std::unique_ptr<HttpRequest> OpenRequest(const std::string& objectName, bool secure,
                                                   uint32_t& error) = 0;
};

class HttpSession {
 public:
  virtual ~HttpSession() = default;  // closes the session handle
  virtual std::unique_ptr<HttpConnection> Connect(const std::string& host, uint16_t port,
                                                  uint32_t& error) = 0;
};

// Every call may come from any thread; one session is used by one thread.
class HttpClient {
 public:
  virtual ~HttpClient() = default;
  virtual bool CrackUrl(const std::string& url, UrlParts& parts, uint32_t& error) = 0;
  // A session with the user's configured proxy settings.
  virtual std::unique_ptr<HttpSession> Open(const std::string& agent, uint32_t& error) = 0;
  // The client's own text for one of its error numbers; empty when it has none.
  virtual std::string ErrorText(uint32_t error) = 0;
};

}  // namespace pellumbra
