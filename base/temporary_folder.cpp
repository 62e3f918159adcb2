#include "base/temporary_folder.h"

namespace pellumbra {

bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

std::string TemporaryFolder(FileSystem& files) {
  std::string folder = files.TemporaryPath();
  if (folder.empty() || folder.size() >= kPathBufferSize) return {};
  if (!IsPathSeparator(folder.back())) {
    folder += files.PreferredSeparator();
    if (folder.size() >= kPathBufferSize) return {};
  }
  return folder;
}

}  // namespace pellumbra
