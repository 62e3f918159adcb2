#include "download/loopback_host.h"

#include <cctype>

namespace pellumbra {

bool IsLoopbackHost(const std::string& host) {
  if (host == "localhost" || host == "::1") return true;
  if (host.rfind("127.", 0) != 0) return false;
  // Four decimal fields, so that a name such as "127.example.net" is not taken.
  int fields = 1;
  size_t digits = 0;
  for (char c : host) {
    if (c == '.') {
      if (digits == 0 || digits > 3) return false;
      ++fields;
      digits = 0;
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      ++digits;
    } else {
      return false;
    }
  }
  return fields == 4 && digits > 0 && digits <= 3;
}

}  // namespace pellumbra
