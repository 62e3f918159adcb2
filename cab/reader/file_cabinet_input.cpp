/*
 * Reads cabinets from disk through stdio, handing out integer handles in place of FILE pointers. A
 * handle is an index into files_ plus one, which FileOf turns back, giving null for a closed or
 * unknown one. The destructor closes what is still open.
 */
#include "cab/file_cabinet_input.h"

namespace cab {

FileCabinetInput::~FileCabinetInput() {
  for (std::FILE* file : files_)
    if (file) std::fclose(file);
}

std::FILE* FileCabinetInput::FileOf(intptr_t handle) const {
  if (handle < 1 || static_cast<size_t>(handle) > files_.size()) return nullptr;
  return files_[static_cast<size_t>(handle - 1)];
}

intptr_t FileCabinetInput::Open(const char* path) {
  std::FILE* file = std::fopen(path, "rb");
  if (!file) return kNoHandle;
  // Slots emptied by Close are reused first, so a handle's number can come back for another file.
  for (size_t i = 0; i < files_.size(); ++i) {
    if (!files_[i]) {
      files_[i] = file;
      return static_cast<intptr_t>(i + 1);
    }
  }
  files_.push_back(file);
  return static_cast<intptr_t>(files_.size());
}

uint32_t FileCabinetInput::Read(intptr_t handle, void* buffer, uint32_t count) {
  std::FILE* file = FileOf(handle);
  if (!file) return kReadFailed;
  size_t n = std::fread(buffer, 1, count, file);
  // A short count at the end of the file is a success.
  if (n < count && std::ferror(file)) return kReadFailed;
  return static_cast<uint32_t>(n);
}

int32_t FileCabinetInput::Seek(intptr_t handle, int32_t distance, InputOrigin origin) {
  std::FILE* file = FileOf(handle);
  if (!file || std::fseek(file, distance, origin == InputOrigin::Start ? SEEK_SET : SEEK_CUR) != 0)
    return -1;
  long position = std::ftell(file);
  return position < 0 || position > INT32_MAX ? -1 : static_cast<int32_t>(position);
}

bool FileCabinetInput::Close(intptr_t handle) {
  std::FILE* file = FileOf(handle);
  if (!file) return false;
  // Cleared first, so the handle is gone even when fclose fails.
  files_[static_cast<size_t>(handle - 1)] = nullptr;
  return std::fclose(file) == 0;
}

}  // namespace cab
