#include "cab/memory_cabinet_output.h"

namespace cab {

Status MemoryCabinetOutput::Begin(uint16_t index) {
  if (index != cabinets_.size())
    return Status(CAB_ERROR_TARGET_FILE, "cabinets begun out of order");
  cabinets_.emplace_back();
  return Status();
}

Status MemoryCabinetOutput::Write(const void* bytes, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  cabinets_.back().insert(cabinets_.back().end(), p, p + size);
  return Status();
}

Status MemoryCabinetOutput::WriteSpool() {
  cabinets_.back().insert(cabinets_.back().end(), spool_.begin(), spool_.end());
  spool_.clear();
  return Status();
}

Status MemoryCabinetOutput::End() { return Status(); }

Status MemoryCabinetOutput::Spool(const void* bytes, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  spool_.insert(spool_.end(), p, p + size);
  return Status();
}

}  // namespace cab
