// The HTTP client on libcurl: curl makes the connection and secures it
// (TLS, certificate checks, a proxy's tunnel); the GET is written and the
// response read here, the body in large reads into one buffer, so that
// reads of any size copy each byte once. Certificates are verified against
// the system's store, or only against caFile when one is given (the tests
// and the demo trust their own test CA that way). Redirects are followed to
// https only, at most ten. A request to a loopback host never goes through
// a proxy.
//
// Error numbers: curl's failures are mapped onto the Windows Internet
// client's numbers for the same situations, and the text for a number is
// curl's own text for the failure:
//   12002 timeout                    12004 client could not start
//   12005 malformed URL              12006 scheme not supported
//   12007 host name not resolved     12029 connection refused / not made
//   12030 server sent nothing        12031 receive failed (reset)
//   12037 certificate out of date    12038 certificate for another host
//   12045 certificate of an unknown CA  12169 certificate refused otherwise
//   12152 reply is not HTTP
//   12156 too many redirects         12157 TLS handshake failed
//   12150 the header is missing      12153 Content-Length over 32 bits
//   122   a URL part or the content type does not fit its buffer
//   12900 + curl's code for every other curl failure (e.g. 12918 for a body
//   cut short of its Content-Length).
#pragma once

#include <string>

#include "platform/http_client.h"

namespace pellumbra {

class PosixHttpClient : public HttpClient {
 public:
  explicit PosixHttpClient(std::string caFile = {});
  ~PosixHttpClient() override;
  PosixHttpClient(const PosixHttpClient&) = delete;
  PosixHttpClient& operator=(const PosixHttpClient&) = delete;

  bool CrackUrl(const std::string& url, UrlParts& parts, uint32_t& error) override;
  std::unique_ptr<HttpSession> Open(const std::string& agent, uint32_t& error) override;
  std::string ErrorText(uint32_t error) override;

 private:
  std::string caFile_;
};

}  // namespace pellumbra
