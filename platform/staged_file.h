// The platform's writing of a file below a destination folder (see
// StagedFile), for programs that do without a FileSystem.
#pragma once

#include <memory>
#include <string>

#include "platform/file_system.h"

namespace pellumbra {

// FileSystem::StageFile on this platform. On POSIX, names in another letter
// case of existing entries are taken for them, as Windows does.
std::unique_ptr<StagedFile> StageFile(const std::string& folder, const std::string& name,
                                      bool makeFolders, StagingResult& result, uint32_t& error);

}  // namespace pellumbra
