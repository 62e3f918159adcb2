#include "base/temporary_folder.h"

namespace pellumbra {

std::string TemporaryFolder(FileSystem& files) {
  std::string folder = files.TemporaryPath();
  if (folder.empty() || folder.size() >= kPathBufferSize) return {};
  // Only the platform's own separator counts as the end: any other last
  // character, '/' on Windows included, gets one appended.
  if (folder.back() != files.PreferredSeparator()) {
    folder += files.PreferredSeparator();
    if (folder.size() >= kPathBufferSize) return {};
  }
  return folder;
}

}  // namespace pellumbra
