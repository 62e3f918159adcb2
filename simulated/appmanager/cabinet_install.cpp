/*
 * Unpacks a cabinet into a private folder next to the target and copies the files over only once
 * the whole extraction has succeeded. InstallCabinet does the work in that order and reports each
 * copied file to its caller. StagingFolder ties the private folder to a scope, so every return
 * removes it.
 */
#include "simulated/appmanager/cabinet_install.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "catalogue/extract_files.h"
#include "platform/posix/posix_file_system.h"

namespace fs = std::filesystem;

namespace pellumbra {
namespace {

// A folder of its own for one unpacking, beside the target (so nothing
// depends on a temporary folder), removed with its content.
class StagingFolder {
 public:
  // For target /sim/files and process 42 the folder is /sim/.files-staging-42. Anything already
  // there is deleted first, or old files would be installed too.
  explicit StagingFolder(const fs::path& target)
      : path_(target.parent_path() /
              ("." + target.filename().string() + "-staging-" + std::to_string(::getpid()))) {
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  // The error_code form keeps a failed removal from throwing out of the destructor.
  ~StagingFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

}  // namespace

bool InstallCabinet(const std::string& cabinet, const std::string& target,
                    std::vector<InstalledFile>& installed, std::string& error) {
  std::error_code failure;
  if (!fs::is_regular_file(cabinet, failure)) {
    error = "the cabinet is missing";
    return false;
  }
  StagingFolder staging(fs::absolute(target));
  PosixFileSystem files;
  if (!ExtractFiles(files, cabinet, nullptr, staging.path().string() + "/")) {
    error = "cannot unpack it (damaged, not a cabinet, or a file of it cannot be written)";
    return false;
  }
  std::vector<fs::path> unpacked;
  for (const auto& entry : fs::recursive_directory_iterator(staging.path()))
    if (entry.is_regular_file()) unpacked.push_back(fs::relative(entry.path(), staging.path()));
  // Directory iteration has no specified order; sorting makes the copying and the report
  // repeatable.
  std::sort(unpacked.begin(), unpacked.end());
  for (const fs::path& name : unpacked) {
    const fs::path destination = fs::path(target) / name;
    // The result is not tested here, because copy_file fails in turn when the folder is missing,
    // and its error is reported.
    fs::create_directories(destination.parent_path(), failure);
    if (!fs::copy_file(staging.path() / name, destination, fs::copy_options::overwrite_existing,
                       failure)) {
      error = "cannot write " + destination.string() + ": " + failure.message();
      return false;
    }
    // Entries are appended, so whatever the caller's list already held stays.
    installed.push_back({name.generic_string(), fs::file_size(destination)});
  }
  return true;
}

}  // namespace pellumbra
