// An open file on Windows behind the File interface.
#pragma once

#include <windows.h>

#include "platform/file_system.h"

namespace pellumbra {

class WinFile : public File {
 public:
  explicit WinFile(HANDLE handle) : handle_(handle) {}
  ~WinFile() override;
  WinFile(const WinFile&) = delete;
  WinFile& operator=(const WinFile&) = delete;

  bool Read(void* buffer, uint32_t size, uint32_t& done) override;
  bool Write(const void* buffer, uint32_t size, uint32_t& done) override;
  int64_t Seek(int64_t distance, SeekOrigin origin) override;
  int64_t Size() override;
  bool SetCreationAndWriteTime(const LocalDateTime& time) override;
  uint32_t error() const override { return error_; }
  // Closes the file before the object goes (a second call does nothing).
  void Close();

 private:
  bool Fail();
  HANDLE handle_;
  uint32_t error_ = 0;
};

}  // namespace pellumbra
