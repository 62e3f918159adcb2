#include <unistd.h>

#include <cstring>

#include "platform/posix/error_codes.h"
#include "tools/cabtool/system_io.h"

namespace cabtool {

FILE* OpenFileUtf8(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

FILE* OpenTemporaryFile() { return std::tmpfile(); }

int SeekFile(FILE* file, int64_t offset, int origin) {
  return fseeko(file, static_cast<off_t>(offset), origin);
}

int64_t TellFile(FILE* file) { return ftello(file); }

void UseBinaryStandardStreams() {}

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

std::string SystemErrorReason(uint32_t code) {
  const int error = pellumbra::ErrnoFromSystemError(code);
  return error != 0 ? std::strerror(error) : "system error " + std::to_string(code);
}

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

}  // namespace cabtool
