// Files and processes on POSIX, with the Windows semantics the core expects:
// backslashes count as separators, names match existing files without
// regard to letter case, "not shared" opens take an exclusive
// advisory lock, and command lines are split the Windows way (no shell).
#pragma once

#include <string>
#include <vector>

#include "platform/file_system.h"

namespace pellumbra {

class PosixFileSystem : public FileSystem {
 public:
  char PreferredSeparator() const override { return '/'; }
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

// A path with every backslash turned into a slash.
std::string PosixPath(const std::string& path);

// PosixPath(path) with each part that does not exist replaced by an existing
// entry of its folder whose name differs only in letter case, as Windows
// finds files; parts without such an entry stay as they are.
std::string ResolveLetterCase(const std::string& path);

// Splits a command line into arguments: blanks separate, double quotes group,
// a backslash before a quote escapes it.
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

}  // namespace pellumbra
