// The machine's files, with a given folder as the temporary folder.
#pragma once

#include <string>

#include "platform/posix/posix_file_system.h"

namespace pellumbra::testing {

class FolderFileSystem : public PosixFileSystem {
 public:
  explicit FolderFileSystem(std::string folder) : folder_(std::move(folder)) {}
  std::string TemporaryPath() override { return folder_; }

 private:
  std::string folder_;
};

}  // namespace pellumbra::testing
