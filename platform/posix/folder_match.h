// Windows finds a file by its name in any letter case; so does the POSIX
// layer, where no entry has the exact name.
#pragma once

#include <dirent.h>

#include <string>

namespace pellumbra {

// The entry of the open folder whose name equals name without regard to
// letter case; name itself when there is none (or folder is nullptr).
// Closes the folder.
std::string MatchInFolder(DIR* folder, const std::string& name);

}  // namespace pellumbra
