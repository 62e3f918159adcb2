// A CabinetInput over cabinets held in memory, by name: for cabinets built
// or received in memory, for tests and for fuzzing.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "cab/cabinet_input.h"

namespace cab {

class MemoryCabinetInput : public CabinetInput {
 public:
  // Adds or replaces the file name.
  void Put(const std::string& name, std::vector<uint8_t> bytes);

  intptr_t Open(const char* path) override;
  uint32_t Read(intptr_t handle, void* buffer, uint32_t count) override;
  int32_t Seek(intptr_t handle, int32_t distance, InputOrigin origin) override;
  bool Close(intptr_t handle) override;

  // The files by name, which may be changed while no handle is open.
  std::map<std::string, std::vector<uint8_t>>& files() { return files_; }

  // Handles opened and not closed.
  size_t OpenCount() const { return open_.size(); }

 private:
  struct OpenFile {
    const std::vector<uint8_t>* bytes;
    size_t position;
  };
  std::map<std::string, std::vector<uint8_t>> files_;
  std::map<intptr_t, OpenFile> open_;
  intptr_t nextHandle_ = 1;
};

}  // namespace cab
