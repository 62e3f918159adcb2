// A CabinetOutput that keeps the cabinets, and the spool, in memory: for
// small cabinets and for tests.
#pragma once

#include <cstdint>
#include <vector>

#include "cab/cab_writer.h"

namespace cab {

class MemoryCabinetOutput : public CabinetOutput {
 public:
  Status Begin(uint16_t index) override;
  Status Write(const void* bytes, size_t size) override;
  Status WriteSpool() override;
  Status End() override;
  Status Spool(const void* bytes, size_t size) override;

  // The finished cabinets of the set, by index.
  const std::vector<std::vector<uint8_t>>& cabinets() const { return cabinets_; }

 private:
  std::vector<std::vector<uint8_t>> cabinets_;
  std::vector<uint8_t> spool_;
};

}  // namespace cab
