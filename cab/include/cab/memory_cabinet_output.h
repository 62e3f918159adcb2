// A CabinetOutput that keeps the cabinets, and the spool, in memory: for
// small cabinets and for tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cab/cab_writer.h"

namespace cab {

class MemoryCabinetOutput : public CabinetOutput {
 public:
  bool Begin(uint16_t index, std::string& error) override;
  bool Write(const void* bytes, size_t size, std::string& error) override;
  bool WriteSpool(std::string& error) override;
  bool End(std::string& error) override;
  bool Spool(const void* bytes, size_t size, std::string& error) override;

  // The finished cabinets of the set, by index.
  const std::vector<std::vector<uint8_t>>& cabinets() const { return cabinets_; }

 private:
  std::vector<std::vector<uint8_t>> cabinets_;
  std::vector<uint8_t> spool_;
};

}  // namespace cab
