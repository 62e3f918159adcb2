#include "platform/posix/posix_http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <string_view>

#include "base/text_format.h"
#include "platform/body_rate_floor.h"

namespace pellumbra {
namespace {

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
    {CURLE_OPERATION_TIMEDOUT, kHttpErrorTimeout},
    {CURLE_ABORTED_BY_CALLBACK, kHttpErrorOperationCancelled},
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
  while (!text.empty() &&
         (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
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
  HttpLimits limits;
};

// Caps on what a server may send before its final response's body, beside
// the time limit: interim (1xx) responses over all hops, and the bytes of one
// response's status line and header fields.
constexpr int kMaxInterimResponses = 10;
constexpr size_t kMaxHeaderBytes = 64 * 1024;
// How often a waiting transfer looks at the cancel check and the limits.
constexpr auto kLookInterval = std::chrono::milliseconds(100);

// The field's value, when line is a header field of that name.
std::optional<std::string_view> FieldValue(std::string_view line, std::string_view name) {
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos || !EqualsIgnoringCase(line.substr(0, colon), name))
    return std::nullopt;
  return Trimmed(line.substr(colon + 1));
}

// Adds a Content-Length field's value (a list of lengths) to length; false
// when an element is not a number that 63 bits hold or differs from one seen
// before.
bool TakeContentLength(std::string_view value, std::optional<uint64_t>& length) {
  for (;;) {
    const size_t comma = value.find(',');
    const std::optional<uint64_t> element = ParseDecimal(Trimmed(value.substr(0, comma)));
    // curl ignores a length beyond its signed 64 bits, and would take the
    // body to the connection's end.
    if (!element || *element > INT64_MAX || (length && *length != *element)) return false;
    length = element;
    if (comma == std::string_view::npos) return true;
    value.remove_prefix(comma + 1);
  }
}

// One GET done by curl (request, redirects, TLS, proxies, framing), driven
// step by step from the calls on this request, so that each can watch the
// cancel check and the limits. The body goes from curl's buffer straight
// into the caller's.
class CurlRequest : public HttpRequest {
 public:
  CurlRequest(const SessionSettings& settings, std::string url, std::string noProxy)
      : settings_(settings), url_(std::move(url)), noProxy_(std::move(noProxy)) {}
  ~CurlRequest() override {
    if (multi_ != nullptr && easy_ != nullptr) curl_multi_remove_handle(multi_, easy_);
    curl_easy_cleanup(easy_);
    curl_multi_cleanup(multi_);
  }
  CurlRequest(const CurlRequest&) = delete;
  CurlRequest& operator=(const CurlRequest&) = delete;

  void AbortWhen(std::function<bool()> cancelled) override { cancelled_ = std::move(cancelled); }

  bool Send() override {
    if (CURLcode rc = Start(); rc != CURLE_OK) return Fail(ErrorOfCurl(rc, easy_));
    const auto deadline = Clock::now() + settings_.limits.headers;
    for (;;) {
      if (!Advance()) return false;
      if (headersDone_ || ended_) break;
      if (Clock::now() >= deadline) return Abort(kHttpErrorTimeout);
      Wait(deadline);
    }
    if (ended_ && !headersDone_) {
      // curl refuses a header line over its own cap as if out of memory,
      // and a reply without a status line as HTTP/0.9; a close within the
      // header block it takes as their end.
      if (result_ == CURLE_OK || result_ == CURLE_OUT_OF_MEMORY ||
          (result_ == CURLE_UNSUPPORTED_PROTOCOL && !sawHeader_))
        Refuse();
    }
    if (ended_ && (result_ != CURLE_OK || refusal_ != CURLE_OK)) return Fail(ErrorOfResult());
    return true;
  }

  bool QueryContentLength(uint32_t& length) override {
    if (!response_.contentLength) return Fail(kHttpErrorHeaderNotFound);
    if (*response_.contentLength > UINT32_MAX) return Fail(kErrorLengthTooLarge);
    length = static_cast<uint32_t>(*response_.contentLength);
    return true;
  }

  bool ReceiveBody(char* buffer, uint32_t size, const BlockSink& block) override {
    buffer_ = buffer;
    size_ = size;
    sink_ = &block;
    filled_ = 0;
    // Bytes that came with the headers were held back by curl until now.
    if (paused_) {
      paused_ = false;
      curl_easy_pause(easy_, CURLPAUSE_CONT);
    }
    auto lastProgress = Clock::now();
    BodyRateFloor floor(settings_.limits, lastProgress);
    uint64_t seen = bodyBytes_;
    for (;;) {
      if (!Advance()) return false;
      if (stopped_) break;
      if (ended_) {
        if (filled_ > 0) Deliver();
        break;
      }
      const auto now = Clock::now();
      floor.Add(bodyBytes_ - seen);
      if (floor.TooSlow(now)) return Abort(kHttpErrorTimeout);
      if (bodyBytes_ != seen) {
        // More is likely there already: receive again before waiting.
        seen = bodyBytes_;
        lastProgress = now;
        continue;
      }
      if (filled_ > 0 && !Deliver()) break;  // all that has arrived for now
      if (now - lastProgress >= settings_.limits.stall) return Abort(kHttpErrorTimeout);
      Wait(std::min(lastProgress + settings_.limits.stall, floor.windowEnd()));
    }
    if (stopped_) return true;
    if (result_ != CURLE_OK) return Fail(ErrorOfResult());
    return true;
  }

  bool QueryContentType(std::string& type) override {
    if (!response_.contentType) return Fail(kHttpErrorHeaderNotFound);
    if (response_.contentType->size() >= kContentTypeBuffer)
      return Fail(kHttpErrorInsufficientBuffer);
    type = *response_.contentType;
    return true;
  }

  uint32_t StatusCode() const override { return response_.status; }
  std::string StatusText() const override { return response_.statusText; }
  uint32_t error() const override { return error_; }

 private:
  using Clock = std::chrono::steady_clock;
  static constexpr long kMaxRedirects = 10;
  // What curl receives at once: few, large reads from the socket.
  static constexpr long kReceiveBufferSize = 128 * 1024;

  // What the header fields of one response say.
  struct Response {
    uint32_t status = 0;
    std::string statusText;
    std::optional<uint64_t> contentLength;
    std::optional<std::string> contentType;
    bool hasLocation = false;
    bool hasTransferEncoding = false;
    size_t headerBytes = 0;
  };

  bool Fail(uint32_t error) {
    error_ = error;
    return false;
  }

  uint32_t ErrorOfResult() const {
    if (refusal_ != CURLE_OK) return ErrorOfCurl(refusal_, easy_);
    return ErrorOfCurl(result_, easy_);
  }

  CURLcode Start() {
    multi_ = curl_multi_init();
    easy_ = curl_easy_init();
    if (multi_ == nullptr || easy_ == nullptr) return CURLE_FAILED_INIT;
    if (curl_easy_setopt(easy_, CURLOPT_URL, url_.c_str()) != CURLE_OK) return CURLE_URL_MALFORMAT;
    curl_easy_setopt(easy_, CURLOPT_USERAGENT, settings_.agent.c_str());
    curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect must not lead a package download off https.
    curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(easy_, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(easy_, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    // An aborted name lookup is not waited for.
    curl_easy_setopt(easy_, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(easy_, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
    curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(settings_.limits.headers.count()));
    curl_easy_setopt(easy_, CURLOPT_NOPROXY, noProxy_.c_str());
    if (!settings_.caFile.empty()) {
      curl_easy_setopt(easy_, CURLOPT_CAINFO, settings_.caFile.c_str());
      curl_easy_setopt(easy_, CURLOPT_CAPATH, nullptr);
    }
    curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &CurlRequest::OnHeader);
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &CurlRequest::OnBody);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    if (curl_multi_add_handle(multi_, easy_) != CURLM_OK) return CURLE_FAILED_INIT;
    return CURLE_OK;
  }

  // Lets curl go on with the transfer; false, with the error set, once it
  // is cancelled.
  bool Advance() {
    int running = 0;
    curl_multi_perform(multi_, &running);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      ended_ = true;
      result_ = message->data.result;
    }
    if (!ended_ && !stopped_ && cancelled_ && cancelled_())
      return Abort(kHttpErrorOperationCancelled);
    return true;
  }

  // Waits for curl's sockets, at most until the next look at the cancel
  // check or until deadline.
  void Wait(Clock::time_point deadline) {
    const auto wait = std::min<Clock::duration>(kLookInterval, deadline - Clock::now());
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(wait).count() + 1;
    curl_multi_poll(multi_, nullptr, 0, static_cast<int>(std::max<int64_t>(ms, 0)), nullptr);
  }

  bool Abort(uint32_t error) {
    curl_multi_remove_handle(multi_, easy_);
    ended_ = true;
    result_ = CURLE_ABORTED_BY_CALLBACK;
    return Fail(error);
  }

  // Each header line of every response; refuses framing that cannot be
  // trusted and more than the caps.
  static size_t OnHeader(char* data, size_t size, size_t count, void* self) {
    CurlRequest& request = *static_cast<CurlRequest*>(self);
    const size_t bytes = size * count;
    return request.TakeHeaderLine(std::string_view(data, bytes)) ? bytes : 0;
  }

  bool TakeHeaderLine(std::string_view line) {
    sawHeader_ = true;
    if (line.rfind("HTTP/", 0) == 0) {
      response_ = Response{};
      const size_t code = line.find(' ');
      const size_t reason = code == std::string_view::npos ? code : line.find(' ', code + 1);
      if (reason != std::string_view::npos) response_.statusText = Trimmed(line.substr(reason + 1));
      long status = 0;
      curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
      response_.status = static_cast<uint32_t>(status);
    }
    response_.headerBytes += line.size();
    if (response_.headerBytes > kMaxHeaderBytes) return Refuse();
    line = Trimmed(line);
    if (line.empty()) return EndOfHeaders();
    if (auto value = FieldValue(line, "Content-Length")) {
      if (!TakeContentLength(*value, response_.contentLength)) return Refuse();
    } else if (auto type = FieldValue(line, "Content-Type")) {
      response_.contentType = std::string(*type);
    } else if (FieldValue(line, "Location")) {
      response_.hasLocation = true;
    } else if (FieldValue(line, "Transfer-Encoding")) {
      response_.hasTransferEncoding = true;
    }
    return true;
  }

  bool EndOfHeaders() {
    const uint32_t status = response_.status;
    if (status < 200) return ++interimResponses_ <= kMaxInterimResponses || Refuse();
    // A length beside a transfer coding leaves the body's end in doubt.
    if (response_.contentLength && response_.hasTransferEncoding) return Refuse();
    // A redirect's response is followed by the next one.
    if (!(status >= 300 && status < 400 && response_.hasLocation)) headersDone_ = true;
    return true;
  }

  bool Refuse() {
    refusal_ = CURLE_WEIRD_SERVER_REPLY;
    return false;
  }

  static size_t OnBody(char* data, size_t size, size_t count, void* self) {
    CurlRequest& request = *static_cast<CurlRequest*>(self);
    if (request.sink_ == nullptr) {
      // The final response's body has begun: held until it is asked for.
      request.headersDone_ = true;
      request.paused_ = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    return request.TakeBody(data, size * count) ? size * count : 0;
  }

  bool TakeBody(const char* data, size_t bytes) {
    bodyBytes_ += bytes;
    while (bytes > 0) {
      const size_t n = std::min<size_t>(bytes, size_ - filled_);
      std::memcpy(buffer_ + filled_, data, n);
      filled_ += static_cast<uint32_t>(n);
      data += n;
      bytes -= n;
      if (filled_ == size_ && !Deliver()) return false;
    }
    return true;
  }

  bool Deliver() {
    const uint32_t done = filled_;
    filled_ = 0;
    if (!(*sink_)(done)) stopped_ = true;
    return !stopped_;
  }

  const SessionSettings& settings_;
  std::string url_;
  std::string noProxy_;
  CURLM* multi_ = nullptr;
  CURL* easy_ = nullptr;
  std::function<bool()> cancelled_;
  Response response_;
  int interimResponses_ = 0;
  bool headersDone_ = false;
  bool sawHeader_ = false;
  bool paused_ = false;
  bool ended_ = false;
  bool stopped_ = false;
  CURLcode result_ = CURLE_OK;
  CURLcode refusal_ = CURLE_OK;  // why a callback of ours ended the transfer
  char* buffer_ = nullptr;
  uint32_t size_ = 0;
  uint32_t filled_ = 0;
  const BlockSink* sink_ = nullptr;
  uint64_t bodyBytes_ = 0;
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
  CurlSession(std::string agent, std::string caFile, HttpLimits limits)
      : settings_{std::move(agent), std::move(caFile), limits} {}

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

PosixHttpClient::PosixHttpClient(std::string caFile, HttpLimits limits)
    : caFile_(std::move(caFile)), limits_(limits) {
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
  return std::make_unique<CurlSession>(agent, caFile_, limits_);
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
