// `cabtool create` in a build without the cabinet writer.
#include <cstdio>

#include "tools/cabtool/create_command.h"

namespace cabtool {

const char* const kCreateUsage = "cabtool create is not part of this build\n";

int RunCreate(int, char**) {
  std::fputs("cabtool: create is not part of this build\n", stderr);
  return 2;
}

}  // namespace cabtool
