#include "platform/posix/posix_http_client.h"

#include <curl/curl.h>
#include <poll.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <string_view>
#include <vector>

#include "base/text_format.h"

namespace pellumbra {
namespace {

constexpr uint32_t kErrorTimeout = 12002;
constexpr uint32_t kErrorInternal = 12004;
constexpr uint32_t kErrorCertificateDate = 12037;
constexpr uint32_t kErrorCertificateName = 12038;
constexpr uint32_t kErrorUnknownCa = 12045;
constexpr uint32_t kErrorInvalidCertificate = 12169;
constexpr uint32_t kErrorInvalidServerResponse = 12152;
constexpr uint32_t kErrorLengthTooLarge = 12153;
constexpr uint32_t kErrorOtherCurlBase = 12900;

struct CurlMapping {
  CURLcode code;
  uint32_t number;
};

// The first entry of a number gives its text.
constexpr CurlMapping kCurlMappings[] = {
    {CURLE_OPERATION_TIMEDOUT, kErrorTimeout},
    {CURLE_FAILED_INIT, kErrorInternal},
    {CURLE_URL_MALFORMAT, kHttpErrorInvalidUrl},
    {CURLE_UNSUPPORTED_PROTOCOL, kHttpErrorUnrecognizedScheme},
    {CURLE_COULDNT_RESOLVE_HOST, 12007},
    {CURLE_COULDNT_CONNECT, 12029},
    {CURLE_GOT_NOTHING, 12030},
    {CURLE_RECV_ERROR, kHttpErrorConnectionReset},
    {CURLE_PEER_FAILED_VERIFICATION, kErrorUnknownCa},
    {CURLE_PEER_FAILED_VERIFICATION, kErrorCertificateName},
    {CURLE_PEER_FAILED_VERIFICATION, kErrorCertificateDate},
    {CURLE_PEER_FAILED_VERIFICATION, kErrorInvalidCertificate},
    {CURLE_WEIRD_SERVER_REPLY, kErrorInvalidServerResponse},
    {CURLE_TOO_MANY_REDIRECTS, 12156},
    {CURLE_SSL_CONNECT_ERROR, 12157},
};

// OpenSSL's verification results, and curl's own (1) for a certificate of
// another host.
constexpr long kVerifyCertificateOfAnotherHost[] = {0, 1, 62, 64};
constexpr long kVerifyOutOfDate[] = {9, 10};
constexpr long kVerifyUnknownIssuer[] = {2, 18, 19, 20, 21};

template <size_t N>
bool IsOneOf(long value, const long (&values)[N]) {
  return std::find(std::begin(values), std::end(values), value) != std::end(values);
}

uint32_t ErrorOfCurl(CURLcode code, CURL* easy) {
  if (code == CURLE_PEER_FAILED_VERIFICATION) {
    long verify = 0;
    curl_easy_getinfo(easy, CURLINFO_SSL_VERIFYRESULT, &verify);
    if (IsOneOf(verify, kVerifyCertificateOfAnotherHost)) return kErrorCertificateName;
    if (IsOneOf(verify, kVerifyOutOfDate)) return kErrorCertificateDate;
    if (IsOneOf(verify, kVerifyUnknownIssuer)) return kErrorUnknownCa;
    return kErrorInvalidCertificate;
  }
  for (const CurlMapping& m : kCurlMappings)
    if (m.code == code) return m.number;
  return kErrorOtherCurlBase + static_cast<uint32_t>(code);
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                           text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

std::optional<uint64_t> ParseDecimal(std::string_view text) {
  if (text.empty() || text.size() > 19) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return value;
}

// Percent-encodes what may not stand in a request path; the query after the
// first '?' is passed as the URL gave it.
std::string RequestPath(const std::string& objectName) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  if (objectName.empty() || objectName[0] != '/') out += '/';
  bool inQuery = false;
  for (unsigned char c : objectName) {
    if (c == '?') inQuery = true;
    if (inQuery || std::isalnum(c) || std::strchr("-._~!$&'()*+,;=:@/", c) != nullptr) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

class CurlUrl {
 public:
  CurlUrl() : handle_(curl_url()) {}
  ~CurlUrl() { curl_url_cleanup(handle_); }
  CurlUrl(const CurlUrl&) = delete;
  CurlUrl& operator=(const CurlUrl&) = delete;

  CURLUcode Set(const std::string& url) {
    if (handle_ == nullptr) return CURLUE_OUT_OF_MEMORY;
    return curl_url_set(handle_, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME);
  }
  // A reference such as a Location header's, resolved against the URL set.
  CURLUcode SetRelative(const std::string& reference) {
    return curl_url_set(handle_, CURLUPART_URL, reference.c_str(), 0);
  }
  // The part as text; an absent part is empty, a part that cannot be
  // decoded is nothing.
  std::optional<std::string> Get(CURLUPart part, unsigned flags) const {
    char* text = nullptr;
    CURLUcode rc = curl_url_get(handle_, part, &text, flags);
    if (rc != CURLUE_OK) {
      if (rc == CURLUE_URLDECODE || rc == CURLUE_OUT_OF_MEMORY) return std::nullopt;
      return std::string();
    }
    std::string result(text);
    curl_free(text);
    return result;
  }

 private:
  CURLU* handle_;
};

int SchemeNumber(const std::string& scheme) {
  if (EqualsIgnoringCase(scheme, "http")) return kSchemeHttp;
  if (EqualsIgnoringCase(scheme, "https")) return kSchemeHttps;
  if (EqualsIgnoringCase(scheme, "ftp")) return 1;
  if (EqualsIgnoringCase(scheme, "file")) return 5;
  return kSchemeUnknown;
}

struct SessionSettings {
  std::string agent;
  std::string caFile;
};

// One GET over a connection that curl makes (and secures: TLS and the
// certificate checks are curl's), with the request written and the response
// read here: the body is received in large reads into one buffer of ours
// and handed out from there, so each byte is copied once on its way to the
// reader, whatever size its reads are.
class CurlRequest : public HttpRequest {
 public:
  CurlRequest(const SessionSettings& settings, std::string url, std::string noProxy)
      : settings_(settings), url_(std::move(url)), noProxy_(std::move(noProxy)), buffer_(kBufferSize) {}
  ~CurlRequest() override { curl_easy_cleanup(easy_); }
  CurlRequest(const CurlRequest&) = delete;
  CurlRequest& operator=(const CurlRequest&) = delete;

  bool Send() override {
    for (int redirects = 0;; ++redirects) {
      if (CURLcode rc = Connect(redirects > 0); rc != CURLE_OK) return Fail(ErrorOfCurl(rc, easy_));
      if (CURLcode rc = WriteRequest(); rc != CURLE_OK) return Fail(ErrorOfCurl(rc, easy_));
      if (CURLcode rc = ReadHeaders(); rc != CURLE_OK) return Fail(ErrorOfCurl(rc, easy_));
      if (!(hasLocation_ && IsFollowedRedirect(status_))) break;
      if (redirects == kMaxRedirects) return Fail(ErrorOfCurl(CURLE_TOO_MANY_REDIRECTS, easy_));
      std::optional<std::string> next = Resolve(location_);
      if (!next) return Fail(kHttpErrorInvalidUrl);
      url_ = *next;
    }
    body_ = chunked_ ? Body::Chunked : contentLength_ ? Body::Sized : Body::UntilClose;
    left_ = contentLength_.value_or(0);
    if (body_ == Body::Sized && left_ == 0) body_ = Body::Ended;
    return true;
  }

  bool QueryContentLength(uint32_t& length) override {
    if (!contentLength_) return Fail(kHttpErrorHeaderNotFound);
    if (*contentLength_ > UINT32_MAX) return Fail(kErrorLengthTooLarge);
    length = static_cast<uint32_t>(*contentLength_);
    return true;
  }

  // Fills the buffer with what has arrived or arrives without waiting;
  // waits only while nothing has. An error after some bytes is reported by
  // the next read.
  bool Read(void* buffer, uint32_t size, uint32_t& done) override {
    char* out = static_cast<char*>(buffer);
    done = 0;
    for (;;) {
      if (failed_ == CURLE_OK && !TakeBody(out, size, done)) failed_ = CURLE_RECV_ERROR;
      if (done == size || body_ == Body::Ended) return true;
      if (failed_ != CURLE_OK) return done > 0 || Fail(ErrorOfCurl(failed_, easy_));
      const CURLcode rc = Receive(done == 0);
      if (rc == CURLE_AGAIN) return true;
      if (rc == kClosed) {
        // Only a body without length or chunks ends with the connection.
        if (body_ != Body::UntilClose) {
          failed_ = CURLE_PARTIAL_FILE;
        } else if (Unread() == 0) {
          body_ = Body::Ended;
        }
      } else if (rc != CURLE_OK) {
        failed_ = rc;
      }
    }
  }

  bool QueryContentType(std::string& type) override {
    if (!contentType_) return Fail(kHttpErrorHeaderNotFound);
    if (contentType_->size() >= kContentTypeBuffer) return Fail(kHttpErrorInsufficientBuffer);
    type = *contentType_;
    return true;
  }

  uint32_t StatusCode() const override { return status_; }
  std::string StatusText() const override { return statusText_; }
  uint32_t error() const override { return error_; }

 private:
  // Bytes received at once: few, large reads from the socket.
  static constexpr size_t kBufferSize = 128 * 1024;
  static constexpr int kMaxRedirects = 10;
  // Without a byte for this long the transfer has stalled.
  static constexpr int kStallSeconds = 60;
  // Returned by Receive when the server has closed the connection.
  static constexpr CURLcode kClosed = CURLE_GOT_NOTHING;
  // A chunk's size line longer than this breaks the coding.
  static constexpr size_t kChunkLineLimit = 4096;

  enum class Body { Sized, Chunked, UntilClose, Ended };
  enum class Chunk { Size, Data, DataEnd };

  bool Fail(uint32_t error) {
    error_ = error;
    return false;
  }

  size_t Unread() const { return end_ - begin_; }

  CURLcode Connect(bool redirected) {
    curl_easy_cleanup(easy_);
    easy_ = curl_easy_init();
    if (easy_ == nullptr) return CURLE_FAILED_INIT;
    if (curl_easy_setopt(easy_, CURLOPT_URL, url_.c_str()) != CURLE_OK) return CURLE_URL_MALFORMAT;
    curl_easy_setopt(easy_, CURLOPT_CONNECT_ONLY, 1L);
    // A redirect must not lead a package download off https.
    curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, redirected ? "https" : "http,https");
    // The request spoken on the connection is HTTP/1.1.
    curl_easy_setopt(easy_, CURLOPT_SSL_ENABLE_ALPN, 0L);
    curl_easy_setopt(easy_, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy_, CURLOPT_HTTPPROXYTUNNEL, 1L);
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    // curl's own buffer caps what one receive takes.
    curl_easy_setopt(easy_, CURLOPT_BUFFERSIZE, static_cast<long>(kBufferSize));
    curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT, 60L);
    curl_easy_setopt(easy_, CURLOPT_NOPROXY, noProxy_.c_str());
    if (!settings_.caFile.empty()) {
      curl_easy_setopt(easy_, CURLOPT_CAINFO, settings_.caFile.c_str());
      curl_easy_setopt(easy_, CURLOPT_CAPATH, nullptr);
    }
    begin_ = end_ = 0;
    received_ = false;
    return curl_easy_perform(easy_);
  }

  CURLcode WriteRequest() {
    CurlUrl url;
    if (url.Set(url_) != CURLUE_OK) return CURLE_URL_MALFORMAT;
    auto host = url.Get(CURLUPART_HOST, 0);
    auto port = url.Get(CURLUPART_PORT, 0);
    auto path = url.Get(CURLUPART_PATH, 0);
    auto query = url.Get(CURLUPART_QUERY, 0);
    if (!host || !port || !path || !query) return CURLE_URL_MALFORMAT;
    std::string request = "GET " + (path->empty() ? std::string("/") : *path) + (query->empty() ? "" : "?" + *query) +
                          " HTTP/1.1\r\nHost: " + *host + (port->empty() ? "" : ":" + *port) +
                          "\r\nUser-Agent: " + settings_.agent + "\r\nAccept: */*\r\nConnection: close\r\n\r\n";
    size_t sent = 0;
    while (sent < request.size()) {
      size_t n = 0;
      const CURLcode rc = curl_easy_send(easy_, request.data() + sent, request.size() - sent, &n);
      if (rc == CURLE_AGAIN) {
        if (!WaitForSocket(false)) return CURLE_OPERATION_TIMEDOUT;
        continue;
      }
      if (rc != CURLE_OK) return rc;
      sent += n;
    }
    return CURLE_OK;
  }

  // Reads response headers until a final response's end; interim
  // responses (1xx) are passed over.
  CURLcode ReadHeaders() {
    for (;;) {
      while (const std::optional<std::string_view> line = TakeLine()) {
        if (!inHeaders_ && line->rfind("HTTP/", 0) != 0) return CURLE_WEIRD_SERVER_REPLY;
        inHeaders_ = true;
        TakeHeaderLine(*line);
        if (line->empty()) {
          inHeaders_ = false;
          if (headersDone_ || (hasLocation_ && IsFollowedRedirect(status_))) return CURLE_OK;
        }
      }
      if (Unread() == buffer_.size()) return CURLE_WEIRD_SERVER_REPLY;  // a header line too long
      const CURLcode rc = Receive(true);
      if (rc == kClosed) return received_ ? CURLE_WEIRD_SERVER_REPLY : CURLE_GOT_NOTHING;
      if (rc != CURLE_OK) return rc;
    }
  }

  // Receives into the buffer; waits for bytes when wait is set (up to the
  // stall limit), else returns CURLE_AGAIN when none are there.
  CURLcode Receive(bool wait) {
    // What is left unread is at most a line's beginning: move it to the front.
    if (begin_ > 0 && (Unread() < kChunkLineLimit || end_ == buffer_.size())) {
      std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
      end_ -= begin_;
      begin_ = 0;
    }
    for (;;) {
      size_t n = 0;
      const CURLcode rc = curl_easy_recv(easy_, buffer_.data() + end_, buffer_.size() - end_, &n);
      if (rc == CURLE_OK) {
        if (n == 0) return kClosed;
        end_ += n;
        received_ = true;
        return CURLE_OK;
      }
      if (rc != CURLE_AGAIN) return rc;
      if (!wait) return CURLE_AGAIN;
      if (!WaitForSocket(true)) return CURLE_OPERATION_TIMEDOUT;
    }
  }

  bool WaitForSocket(bool forReading) {
    curl_socket_t socket = CURL_SOCKET_BAD;
    if (curl_easy_getinfo(easy_, CURLINFO_ACTIVESOCKET, &socket) != CURLE_OK || socket == CURL_SOCKET_BAD)
      return false;
    pollfd entry{socket, static_cast<short>(forReading ? POLLIN : POLLOUT), 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kStallSeconds);
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      const int ready = poll(&entry, 1, static_cast<int>(std::max<int64_t>(0, left.count())));
      if (ready >= 0 || errno != EINTR) return ready > 0;  // a signal (a resized terminal) only interrupts
    }
  }

  // The next line in the buffer without its line break and surrounding
  // blanks, taken from it; none until a whole line is there.
  std::optional<std::string_view> TakeLine() {
    const char* data = buffer_.data() + begin_;
    const char* found = static_cast<const char*>(std::memchr(data, '\n', Unread()));
    if (found == nullptr) return std::nullopt;
    begin_ += static_cast<size_t>(found - data) + 1;
    return Trimmed(std::string_view(data, static_cast<size_t>(found - data)));
  }

  // Moves body bytes from the buffer to out (done of size filled),
  // undoing the chunked coding; false when the coding is broken.
  bool TakeBody(char* out, uint32_t size, uint32_t& done) {
    while (done < size && body_ != Body::Ended) {
      if (body_ != Body::Chunked || chunk_ == Chunk::Data) {
        // Body bytes, as many as the length or the chunk has left.
        const bool counted = body_ != Body::UntilClose;
        size_t n = std::min<size_t>(Unread(), size - done);
        if (counted) n = static_cast<size_t>(std::min<uint64_t>(n, left_));
        if (n == 0) return true;
        std::memcpy(out + done, buffer_.data() + begin_, n);
        begin_ += n;
        done += static_cast<uint32_t>(n);
        if (counted && (left_ -= n) == 0) {
          if (body_ == Body::Sized) {
            body_ = Body::Ended;
          } else {
            chunk_ = Chunk::DataEnd;
          }
        }
        continue;
      }
      // A chunk's size line, or the line break after its data.
      const std::optional<std::string_view> line = TakeLine();
      if (!line) return Unread() < kChunkLineLimit;
      if (chunk_ == Chunk::DataEnd) {
        if (!line->empty()) return false;
        chunk_ = Chunk::Size;
        continue;
      }
      const std::optional<uint64_t> chunkSize = ParseHex(line->substr(0, line->find(';')));
      if (!chunkSize) return false;
      if (*chunkSize == 0) {
        body_ = Body::Ended;  // trailers, if any, are not read: the connection closes
        return true;
      }
      left_ = *chunkSize;
      chunk_ = Chunk::Data;
    }
    return true;
  }

  static std::optional<uint64_t> ParseHex(std::string_view text) {
    text = Trimmed(text);
    if (text.empty() || text.size() > 15) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
      const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (digit < 0) return std::nullopt;
      value = value * 16 + static_cast<uint64_t>(digit);
    }
    return value;
  }

  std::optional<std::string> Resolve(const std::string& location) const {
    CurlUrl url;
    if (url.Set(url_) != CURLUE_OK || url.SetRelative(location) != CURLUE_OK) return std::nullopt;
    return url.Get(CURLUPART_URL, 0);
  }

  void TakeHeaderLine(std::string_view line) {
    if (line.rfind("HTTP/", 0) == 0) {
      // A new response: an interim one or the one after a redirect.
      status_ = 0;
      statusText_.clear();
      contentLength_.reset();
      contentType_.reset();
      hasLocation_ = false;
      location_.clear();
      chunked_ = false;
      size_t space = line.find(' ');
      if (space == std::string_view::npos) return;
      std::string_view rest = line.substr(space + 1);
      size_t reason = rest.find(' ');
      if (auto code = ParseDecimal(rest.substr(0, reason)); code && *code < 1000)
        status_ = static_cast<uint32_t>(*code);
      if (reason != std::string_view::npos) statusText_ = Trimmed(rest.substr(reason + 1));
      return;
    }
    if (line.empty()) {
      const bool interim = status_ < 200 || (hasLocation_ && IsFollowedRedirect(status_));
      if (!interim) headersDone_ = true;
      return;
    }
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return;
    std::string_view name = Trimmed(line.substr(0, colon));
    std::string_view value = Trimmed(line.substr(colon + 1));
    if (EqualsIgnoringCase(name, "Content-Length")) {
      contentLength_ = ParseDecimal(value);
    } else if (EqualsIgnoringCase(name, "Content-Type")) {
      contentType_ = std::string(value);
    } else if (EqualsIgnoringCase(name, "Location")) {
      hasLocation_ = true;
      location_ = std::string(value);
    } else if (EqualsIgnoringCase(name, "Transfer-Encoding")) {
      chunked_ = UpperCase(std::string(value)).find("CHUNKED") != std::string::npos;
    }
  }

  static bool IsFollowedRedirect(uint32_t status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
  }

  const SessionSettings& settings_;
  std::string url_;
  std::string noProxy_;
  CURL* easy_ = nullptr;
  std::vector<char> buffer_;
  size_t begin_ = 0;  // the unread bytes of buffer_ are [begin_, end_)
  size_t end_ = 0;
  bool received_ = false;
  bool inHeaders_ = false;
  bool headersDone_ = false;
  Body body_ = Body::Ended;
  Chunk chunk_ = Chunk::Size;
  uint64_t left_ = 0;  // of the body (Sized) or of the chunk (Chunked)
  CURLcode failed_ = CURLE_OK;
  uint32_t status_ = 0;
  std::string statusText_;
  std::optional<uint64_t> contentLength_;
  std::optional<std::string> contentType_;
  bool hasLocation_ = false;
  std::string location_;
  bool chunked_ = false;
  uint32_t error_ = 0;
};

class CurlConnection : public HttpConnection {
 public:
  CurlConnection(const SessionSettings& settings, std::string host, uint16_t port)
      : settings_(settings), host_(std::move(host)), port_(port) {}

  std::unique_ptr<HttpRequest> OpenRequest(const std::string& objectName, bool secure,
                                           uint32_t& error) override {
    const bool ipv6 = host_.find(':') != std::string::npos;
    std::string url = std::string(secure ? "https://" : "http://") + (ipv6 ? "[" : "") + host_ +
                      (ipv6 ? "]" : "") + ":" + std::to_string(port_) + RequestPath(objectName);
    CurlUrl check;
    if (check.Set(url) != CURLUE_OK) {
      error = kHttpErrorInvalidUrl;
      return nullptr;
    }
    return std::make_unique<CurlRequest>(settings_, std::move(url), NoProxyList());
  }

 private:
  // The user's own exceptions, and loopback never through a proxy.
  static std::string NoProxyList() {
    std::string list = "localhost,127.0.0.1,::1";
    for (const char* name : {"no_proxy", "NO_PROXY"}) {
      if (const char* value = std::getenv(name); value && *value) {
        list = std::string(value) + "," + list;
        break;
      }
    }
    return list;
  }

  const SessionSettings& settings_;
  std::string host_;
  uint16_t port_;
};

class CurlSession : public HttpSession {
 public:
  CurlSession(std::string agent, std::string caFile)
      : settings_{std::move(agent), std::move(caFile)} {}

  std::unique_ptr<HttpConnection> Connect(const std::string& host, uint16_t port,
                                          uint32_t& error) override {
    if (host.empty()) {
      error = kHttpErrorInvalidUrl;
      return nullptr;
    }
    return std::make_unique<CurlConnection>(settings_, host, port);
  }

 private:
  SessionSettings settings_;
};

}  // namespace

PosixHttpClient::PosixHttpClient(std::string caFile) : caFile_(std::move(caFile)) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
}

PosixHttpClient::~PosixHttpClient() { curl_global_cleanup(); }

bool PosixHttpClient::CrackUrl(const std::string& url, UrlParts& parts, uint32_t& error) {
  CurlUrl parsed;
  if (CURLUcode rc = parsed.Set(url); rc != CURLUE_OK) {
    error = rc == CURLUE_UNSUPPORTED_SCHEME ? kHttpErrorUnrecognizedScheme : kHttpErrorInvalidUrl;
    return false;
  }
  auto scheme = parsed.Get(CURLUPART_SCHEME, 0);
  auto host = parsed.Get(CURLUPART_HOST, 0);
  auto port = parsed.Get(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  auto user = parsed.Get(CURLUPART_USER, CURLU_URLDECODE);
  auto password = parsed.Get(CURLUPART_PASSWORD, CURLU_URLDECODE);
  auto path = parsed.Get(CURLUPART_PATH, CURLU_URLDECODE);
  auto query = parsed.Get(CURLUPART_QUERY, 0);
  if (!scheme || !host || !port || !user || !password || !path || !query) {
    error = kHttpErrorInvalidUrl;
    return false;
  }
  if (host->size() >= 2 && host->front() == '[' && host->back() == ']')
    *host = host->substr(1, host->size() - 2);
  if (!query->empty()) *path += "?" + *query;
  if (host->size() >= kUrlHostBuffer || user->size() >= kUrlUserBuffer ||
      password->size() >= kUrlPasswordBuffer || path->size() >= kUrlPathBuffer) {
    error = kHttpErrorInsufficientBuffer;
    return false;
  }
  auto portNumber = ParseDecimal(*port);
  parts.host = *host;
  parts.path = *path;
  parts.port = portNumber && *portNumber <= UINT16_MAX ? static_cast<uint16_t>(*portNumber) : 0;
  parts.scheme = SchemeNumber(*scheme);
  return true;
}

std::unique_ptr<HttpSession> PosixHttpClient::Open(const std::string& agent, uint32_t& error) {
  (void)error;
  return std::make_unique<CurlSession>(agent, caFile_);
}

std::string PosixHttpClient::ErrorText(uint32_t error) {
  for (const CurlMapping& m : kCurlMappings)
    if (m.number == error) return curl_easy_strerror(m.code);
  switch (error) {
    case kHttpErrorHeaderNotFound:
      return "The server sent no such header.";
    case kErrorLengthTooLarge:
      return "The server's Content-Length does not fit in 32 bits.";
    case kHttpErrorInsufficientBuffer:
      return "The text does not fit its buffer.";
    default:
      break;
  }
  if (error > kErrorOtherCurlBase && error < kErrorOtherCurlBase + CURL_LAST)
    return curl_easy_strerror(static_cast<CURLcode>(error - kErrorOtherCurlBase));
  return {};
}

}  // namespace pellumbra
