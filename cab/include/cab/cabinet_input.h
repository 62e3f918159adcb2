// Where the cabinet reader reads cabinets from: handles on named files, each
// with its own position. The reader holds two handles on the cabinet it
// reads (one for the file list, one for the data).
#pragma once

#include <cstdint>

namespace cab {

enum class InputOrigin { Start, Current };

class CabinetInput {
 public:
  static constexpr intptr_t kNoHandle = -1;
  static constexpr uint32_t kReadFailed = UINT32_MAX;

  virtual ~CabinetInput() = default;
  // A handle on the file at path, read from its start; kNoHandle on failure.
  virtual intptr_t Open(const char* path) = 0;
  // Bytes read: 0 at the end, kReadFailed on failure.
  virtual uint32_t Read(intptr_t handle, void* buffer, uint32_t count) = 0;
  // The new position, -1 on failure.
  virtual int32_t Seek(intptr_t handle, int32_t distance, InputOrigin origin) = 0;
  // False when the close failed; the handle is gone all the same.
  virtual bool Close(intptr_t handle) = 0;
};

}  // namespace cab
