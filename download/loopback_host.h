// Which hosts a plain-http download may reach: a package fetched over plain
// http from elsewhere would be code run unchecked.
#pragma once

#include <string>

namespace pellumbra {

// 127.0.0.0/8 as a dotted address, "localhost" and "::1".
bool IsLoopbackHost(const std::string& host);

}  // namespace pellumbra
