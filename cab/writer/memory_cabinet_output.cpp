#include "cab/memory_cabinet_output.h"

namespace cab {

bool MemoryCabinetOutput::Begin(uint16_t index, std::string& error) {
  if (index != cabinets_.size()) {
    error = "cabinets begun out of order";
    return false;
  }
  cabinets_.emplace_back();
  return true;
}

bool MemoryCabinetOutput::Write(const void* bytes, size_t size, std::string&) {
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  cabinets_.back().insert(cabinets_.back().end(), p, p + size);
  return true;
}

bool MemoryCabinetOutput::WriteSpool(std::string&) {
  cabinets_.back().insert(cabinets_.back().end(), spool_.begin(), spool_.end());
  spool_.clear();
  return true;
}

bool MemoryCabinetOutput::End(std::string&) { return true; }

bool MemoryCabinetOutput::Spool(const void* bytes, size_t size, std::string&) {
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  spool_.insert(spool_.end(), p, p + size);
  return true;
}

}  // namespace cab
