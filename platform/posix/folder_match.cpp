#include "platform/posix/folder_match.h"

#include <cctype>
#include <cstring>

namespace pellumbra {

std::string MatchInFolder(DIR* folder, const std::string& name) {
  if (!folder) return name;
  std::string match = name;
  while (const dirent* entry = ::readdir(folder)) {
    const char* other = entry->d_name;
    bool equal = std::strlen(other) == name.size();
    for (size_t i = 0; equal && i < name.size(); ++i)
      equal = std::tolower(static_cast<unsigned char>(name[i])) ==
              std::tolower(static_cast<unsigned char>(other[i]));
    if (equal) {
      match = other;
      break;
    }
  }
  ::closedir(folder);
  return match;
}

}  // namespace pellumbra
