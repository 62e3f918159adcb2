#include "download/split_url.h"

namespace pellumbra {
namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace

bool SplitUrl(HttpClient& http, const std::string& url, UrlParts& parts, uint32_t& error) {
  if (url.size() > kDownloadUrlLimit) {
    error = kHttpErrorInvalidUrl;
    return false;
  }
  if (!http.CrackUrl(url, parts, error)) return false;
  std::string& path = parts.path;
  if (!path.empty() && IsSeparator(path[0]))
    path.erase(0, path.size() > 1 && IsSeparator(path[1]) ? 2 : 1);
  return true;
}

}  // namespace pellumbra
