// An open file on POSIX behind the File interface.
#pragma once

#include "platform/file_system.h"

namespace pellumbra {

// Holds a descriptor that was opened beforehand and handed to the constructor. Copying is deleted,
// so that no second object comes to hold the same descriptor; error() returns the stored number, 0
// at first.
class PosixFile : public File {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}
  ~PosixFile() override;
  PosixFile(const PosixFile&) = delete;
  PosixFile& operator=(const PosixFile&) = delete;

  bool Read(void* buffer, uint32_t size, uint32_t& done) override;
  bool Write(const void* buffer, uint32_t size, uint32_t& done) override;
  int64_t Seek(int64_t distance, SeekOrigin origin) override;
  int64_t Size() override;
  bool SetCreationAndWriteTime(const LocalDateTime& time) override;
  uint32_t error() const override { return error_; }

 private:
  bool Fail();
  int fd_;
  uint32_t error_ = 0;
};

}  // namespace pellumbra
