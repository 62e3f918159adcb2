#include "platform/posix/posix_http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <string_view>
#include <vector>

#include "ui/text_format.h"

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

class CurlRequest : public HttpRequest {
 public:
  CurlRequest(CURL* easy, CURLM* multi) : easy_(easy), multi_(multi) {}
  ~CurlRequest() override {
    if (added_) curl_multi_remove_handle(multi_, easy_);
    curl_easy_cleanup(easy_);
    curl_multi_cleanup(multi_);
  }
  CurlRequest(const CurlRequest&) = delete;
  CurlRequest& operator=(const CurlRequest&) = delete;

  bool Configure(const SessionSettings& settings, const std::string& url,
                 const std::string& noProxy) {
    bool ok = curl_easy_setopt(easy_, CURLOPT_URL, url.c_str()) == CURLE_OK;
    curl_easy_setopt(easy_, CURLOPT_USERAGENT, settings.agent.c_str());
    curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy_, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect must not lead a package download off https.
    curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy_, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy_, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
    curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT, 60L);
    curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(easy_, CURLOPT_NOPROXY, noProxy.c_str());
    if (!settings.caFile.empty()) {
      curl_easy_setopt(easy_, CURLOPT_CAINFO, settings.caFile.c_str());
      curl_easy_setopt(easy_, CURLOPT_CAPATH, nullptr);
    }
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &CurlRequest::OnBody);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &CurlRequest::OnHeader);
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
    return ok;
  }

  bool Send() override {
    if (curl_multi_add_handle(multi_, easy_) != CURLM_OK) return Fail(kErrorInternal);
    added_ = true;
    Drive([this] { return headersDone_; });
    if (headersDone_) return true;
    return Fail(finished_ && result_ != CURLE_OK ? ErrorOfCurl(result_, easy_)
                                                 : kErrorInvalidServerResponse);
  }

  bool QueryContentLength(uint32_t& length) override {
    if (!contentLength_) return Fail(kHttpErrorHeaderNotFound);
    if (*contentLength_ > UINT32_MAX) return Fail(kErrorLengthTooLarge);
    length = static_cast<uint32_t>(*contentLength_);
    return true;
  }

  // Fills the buffer with what has arrived or arrives without waiting;
  // waits only while nothing has.
  bool Read(void* buffer, uint32_t size, uint32_t& done) override {
    char* out = static_cast<char*>(buffer);
    done = 0;
    for (;;) {
      if (const size_t n = std::min<size_t>(Unread(), size - done); n > 0) {
        std::memcpy(out + done, pending_.data() + pendingOffset_, n);
        pendingOffset_ += n;
        done += static_cast<uint32_t>(n);
      }
      if (done == size) return true;
      // An error after some bytes is reported by the next read.
      if (finished_) return done > 0 || result_ == CURLE_OK || Fail(ErrorOfCurl(result_, easy_));
      // What curl delivers from here goes straight into the buffer.
      target_ = out + done;
      targetSpace_ = size - done;
      if (paused_) {
        // Takes the held-back block through OnBody before returning.
        paused_ = false;
        curl_easy_pause(easy_, CURLPAUSE_CONT);
      } else if (done > 0) {
        Perform();
      } else {
        Drive([this, size] { return Unread() > 0 || targetSpace_ < size; });
      }
      const uint32_t delivered = size - done - static_cast<uint32_t>(targetSpace_);
      targetSpace_ = 0;
      done += delivered;
      if (delivered == 0 && Unread() == 0 && done > 0 && !paused_ && !finished_) return true;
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
  // Bytes curl may deliver ahead of the reader before it is paused.
  static constexpr size_t kPendingLimit = 256 * 1024;
  // curl's receive buffer: fewer, larger reads from the socket.
  static constexpr long kReceiveBufferSize = 128 * 1024;

  bool Fail(uint32_t error) {
    error_ = error;
    return false;
  }

  size_t Unread() const { return pending_.size() - pendingOffset_; }

  // Lets curl do what it can without waiting.
  void Perform() {
    int running = 0;
    if (curl_multi_perform(multi_, &running) != CURLM_OK) {
      finished_ = true;
      result_ = CURLE_FAILED_INIT;
    }
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
      if (message->msg == CURLMSG_DONE) {
        finished_ = true;
        result_ = message->data.result;
      }
    }
  }

  // Runs the transfer until ready() or the transfer's end, waiting on its
  // sockets in between.
  template <typename Ready>
  void Drive(Ready ready) {
    for (;;) {
      Perform();
      if (finished_ || ready()) return;
      curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
    }
  }

  static size_t OnBody(char* data, size_t size, size_t count, void* self) {
    auto& request = *static_cast<CurlRequest*>(self);
    const size_t bytes = size * count;
    size_t direct = 0;
    if (request.Unread() == 0 && request.targetSpace_ > 0) {
      direct = std::min(bytes, request.targetSpace_);
      std::memcpy(request.target_, data, direct);
      request.target_ += direct;
      request.targetSpace_ -= direct;
    } else if (request.Unread() >= kPendingLimit) {
      request.paused_ = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    if (request.Unread() == 0) {
      request.pending_.clear();
      request.pendingOffset_ = 0;
    }
    request.pending_.insert(request.pending_.end(), data + direct, data + bytes);
    return bytes;
  }

  static size_t OnHeader(char* data, size_t size, size_t count, void* self) {
    auto& request = *static_cast<CurlRequest*>(self);
    const size_t bytes = size * count;
    request.TakeHeaderLine(Trimmed(std::string_view(data, bytes)));
    return bytes;
  }

  void TakeHeaderLine(std::string_view line) {
    if (line.rfind("HTTP/", 0) == 0) {
      // A new response: an interim one or the one after a redirect.
      status_ = 0;
      statusText_.clear();
      contentLength_.reset();
      contentType_.reset();
      hasLocation_ = false;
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
    if (EqualsIgnoringCase(name, "Content-Length"))
      contentLength_ = ParseDecimal(value);
    else if (EqualsIgnoringCase(name, "Content-Type"))
      contentType_ = std::string(value);
    else if (EqualsIgnoringCase(name, "Location"))
      hasLocation_ = true;
  }

  static bool IsFollowedRedirect(uint32_t status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
  }

  CURL* easy_;
  CURLM* multi_;
  bool added_ = false;
  std::vector<char> pending_;
  size_t pendingOffset_ = 0;
  // The reader's buffer while a read lets curl run.
  char* target_ = nullptr;
  size_t targetSpace_ = 0;
  bool paused_ = false;
  bool headersDone_ = false;
  bool finished_ = false;
  CURLcode result_ = CURLE_OK;
  uint32_t status_ = 0;
  std::string statusText_;
  std::optional<uint64_t> contentLength_;
  std::optional<std::string> contentType_;
  bool hasLocation_ = false;
  uint32_t error_ = 0;
};

class CurlConnection : public HttpConnection {
 public:
  CurlConnection(const SessionSettings& settings, std::string host, uint16_t port)
      : settings_(settings), host_(std::move(host)), port_(port) {}

  std::unique_ptr<HttpRequest> OpenRequest(const std::string& objectName, bool secure,
                                           uint32_t& error) override {
    CURL* easy = curl_easy_init();
    CURLM* multi = curl_multi_init();
    if (easy == nullptr || multi == nullptr) {
      curl_easy_cleanup(easy);
      curl_multi_cleanup(multi);
      error = kErrorInternal;
      return nullptr;
    }
    auto request = std::make_unique<CurlRequest>(easy, multi);
    const bool ipv6 = host_.find(':') != std::string::npos;
    std::string url = std::string(secure ? "https://" : "http://") + (ipv6 ? "[" : "") + host_ +
                      (ipv6 ? "]" : "") + ":" + std::to_string(port_) + RequestPath(objectName);
    if (!request->Configure(settings_, url, NoProxyList())) {
      error = kHttpErrorInvalidUrl;
      return nullptr;
    }
    return request;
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
