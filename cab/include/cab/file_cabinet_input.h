// A CabinetInput over the files of the file system, through the C library's
// streams.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "cab/cabinet_input.h"

namespace cab {

class FileCabinetInput : public CabinetInput {
 public:
  FileCabinetInput() = default;
  ~FileCabinetInput() override;
  FileCabinetInput(const FileCabinetInput&) = delete;
  FileCabinetInput& operator=(const FileCabinetInput&) = delete;

  intptr_t Open(const char* path) override;
  uint32_t Read(intptr_t handle, void* buffer, uint32_t count) override;
  int32_t Seek(intptr_t handle, int32_t distance, InputOrigin origin) override;
  bool Close(intptr_t handle) override;

 private:
  std::FILE* FileOf(intptr_t handle) const;

  std::vector<std::FILE*> files_;  // by handle - 1; nullptr once closed
};

}  // namespace cab
