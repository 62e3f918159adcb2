// The download URL split into what the request needs.
#pragma once

#include <cstdint>
#include <string>

#include "platform/http_client.h"

namespace pellumbra {

// Longest URL a download takes; a longer one is refused, not cut short.
constexpr size_t kDownloadUrlLimit = 1039;

// Splits url with the client's parser (escape sequences decoded, parts
// within their buffers). The path loses its leading separators, one or two
// of "/" and "\", as the request's object name. On failure error is the
// client's error number.
bool SplitUrl(HttpClient& http, const std::string& url, UrlParts& parts, uint32_t& error);

}  // namespace pellumbra
