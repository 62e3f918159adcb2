#include "base/program_help.h"

#include <cstdio>
#include <cstring>

namespace pellumbra {

std::optional<int> AnswerHelpOrVersion(int argc, char** argv, const char* usage) {
  if (argc != 2) return std::nullopt;
  if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    std::fputs(usage, stdout);
    return 0;
  }
  if (std::strcmp(argv[1], "--version") == 0) {
    const char* slash = std::strrchr(argv[0], '/');
    std::printf("%s %s\n", slash ? slash + 1 : argv[0], PELLUMBRA_VERSION);
    return 0;
  }
  return std::nullopt;
}

}  // namespace pellumbra
