#include "tools/cabtool/standard_input.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tools/cabtool/system_io.h"

namespace cabtool {

FILE* SpoolStandardInput(std::string& reason) {
  FILE* spool = OpenTemporaryFile();
  if (!spool) {
    reason = std::string("cannot make a temporary file: ") + std::strerror(errno);
    return nullptr;
  }
  std::vector<char> chunk(1 << 16);
  uint64_t total = 0;
  for (;;) {
    size_t got = std::fread(chunk.data(), 1, chunk.size(), stdin);
    if (got == 0) break;
    total += got;
    if (total > kStandardInputLimit) {
      reason = "more than 4 GiB, which no cabinet needs; name the file instead";
      std::fclose(spool);
      return nullptr;
    }
    if (std::fwrite(chunk.data(), 1, got, spool) != got) {
      reason = std::string("cannot keep it in a temporary file: ") + std::strerror(errno);
      std::fclose(spool);
      return nullptr;
    }
  }
  if (std::ferror(stdin)) {
    reason = std::string("cannot read it: ") + std::strerror(errno);
    std::fclose(spool);
    return nullptr;
  }
  if (std::fflush(spool) != 0 || SeekFile(spool, 0, SEEK_SET) != 0) {
    reason = std::string("cannot keep it in a temporary file: ") + std::strerror(errno);
    std::fclose(spool);
    return nullptr;
  }
  return spool;
}

}  // namespace cabtool
