/*
 * Serves cabinets from byte vectors kept by name. Each Open makes a new handle with its own
 * position. Handles point at the stored bytes instead of copying them, so a Put under the same
 * name changes what open ones read.
 */
#include "cab/memory_cabinet_input.h"

#include <algorithm>
#include <cstring>

namespace cab {

void MemoryCabinetInput::Put(const std::string& name, std::vector<uint8_t> bytes) {
  files_[name] = std::move(bytes);
}

intptr_t MemoryCabinetInput::Open(const char* path) {
  auto file = files_.find(path);
  if (file == files_.end()) return kNoHandle;
  intptr_t handle = nextHandle_++;
  open_[handle] = {&file->second, 0};
  return handle;
}

uint32_t MemoryCabinetInput::Read(intptr_t handle, void* buffer, uint32_t count) {
  auto it = open_.find(handle);
  if (it == open_.end()) return kReadFailed;
  const std::vector<uint8_t>& bytes = *it->second.bytes;
  size_t position = it->second.position;
  // Seek may go past the end, where the subtraction would wrap. With 10 bytes, position 8 and
  // count 5, n is 2.
  size_t n = position >= bytes.size() ? 0 : std::min<size_t>(count, bytes.size() - position);
  if (n) std::memcpy(buffer, bytes.data() + position, n);
  it->second.position += n;
  return static_cast<uint32_t>(n);
}

int32_t MemoryCabinetInput::Seek(intptr_t handle, int32_t distance, InputOrigin origin) {
  auto it = open_.find(handle);
  if (it == open_.end()) return -1;
  int64_t base = origin == InputOrigin::Start ? 0 : static_cast<int64_t>(it->second.position);
  // Summed in 64 bits, so the range check sees the true target.
  int64_t target = base + distance;
  if (target < 0 || target > INT32_MAX) return -1;
  it->second.position = static_cast<size_t>(target);
  return static_cast<int32_t>(target);
}

bool MemoryCabinetInput::Close(intptr_t handle) { return open_.erase(handle) == 1; }

}  // namespace cab
