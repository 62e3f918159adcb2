// Installing one cabinet's files into a folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pellumbra {

struct InstalledFile {
  std::string name;  // as the cabinet stores it, with '/' between folders
  uint64_t size;
};

// Unpacks every file of the cabinet into a staging folder, then copies them
// into target (created when missing; files of the same names are replaced),
// so a damaged cabinet installs nothing. On failure error tells why.
bool InstallCabinet(const std::string& cabinet, const std::string& target,
                    std::vector<InstalledFile>& installed, std::string& error);

}  // namespace pellumbra
