// Files and processes on Windows: the system calls the core's semantics are
// modelled on, with UTF-8 paths passed to the wide-character functions.
#pragma once

#include "platform/file_system.h"

namespace pellumbra {

class WinFileSystem : public FileSystem {
 public:
  char PreferredSeparator() const override { return '\\'; }
  std::string TemporaryPath() override;
  bool SetNormalAttributes(const std::string& path) override;
  bool SetReadOnly(const std::string& path) override;
  bool Delete(const std::string& path) override;
  bool Exists(const std::string& path) override;
  std::unique_ptr<File> Open(const std::string& path, OpenMode mode, uint32_t& error) override;
  std::unique_ptr<StagedFile> StageFile(const std::string& folder, const std::string& name,
                                        bool makeFolders, StagingResult& result,
                                        uint32_t& error) override;
  std::unique_ptr<Process> StartProcess(const std::string& commandLine, uint32_t& error) override;
};

}  // namespace pellumbra
