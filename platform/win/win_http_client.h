// The HTTP client on WinInet: its own error numbers and, from its module's
// message table, its own texts for them. https verifies the server's
// certificate (WinInet's default for secure requests). The limits are kept
// by WinInet's timeouts and, for headers that come too late as a whole, by
// closing the request's handle, which is also how a Cancel ends a blocked
// call.
#pragma once

#include "platform/http_client.h"

namespace pellumbra {

class WinHttpClient : public HttpClient {
 public:
  explicit WinHttpClient(HttpLimits limits = {}) : limits_(limits) {}
  bool CrackUrl(const std::string& url, UrlParts& parts, uint32_t& error) override;
  std::unique_ptr<HttpSession> Open(const std::string& agent, uint32_t& error) override;
  std::string ErrorText(uint32_t error) override;

 private:
  HttpLimits limits_;
};

}  // namespace pellumbra
