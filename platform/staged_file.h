// The platform's writing of a file below a destination folder (see
// StagedFile), for programs that do without a FileSystem.
#pragma once

#include <memory>
#include <string>

#include "platform/file_system.h"

namespace pellumbra {

// The reading and writing of a staged file, passed on to the platform's open
// file; committing is each platform's own.
template <class PlatformFile>
class StagedPlatformFile : public StagedFile {
 public:
  bool Read(void* buffer, uint32_t size, uint32_t& done) override {
    return file_.Read(buffer, size, done);
  }
  bool Write(const void* buffer, uint32_t size, uint32_t& done) override {
    return file_.Write(buffer, size, done);
  }
  int64_t Seek(int64_t distance, SeekOrigin origin) override {
    return file_.Seek(distance, origin);
  }
  int64_t Size() override { return file_.Size(); }
  bool SetCreationAndWriteTime(const LocalDateTime& time) override {
    return file_.SetCreationAndWriteTime(time);
  }
  uint32_t error() const override { return error_ ? error_ : file_.error(); }

 protected:
  template <class Handle>
  explicit StagedPlatformFile(Handle handle) : file_(handle) {}

  PlatformFile file_;
  uint32_t error_ = 0;  // the commit's failure, if any
};

// FileSystem::StageFile on this platform. On POSIX, names in another letter
// case of existing entries are taken for them, as Windows does.
std::unique_ptr<StagedFile> StageFile(const std::string& folder, const std::string& name,
                                      bool makeFolders, StagingResult& result, uint32_t& error);

}  // namespace pellumbra
