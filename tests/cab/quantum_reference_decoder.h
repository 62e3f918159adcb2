// A Quantum decoder written step by step as the format describes it: one bit
// at a time, a linear symbol scan with the division, the renormalisation
// loop and a byte-by-byte window. Slow, and only there to be compared with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "cab/quantum/quantum_model.h"

namespace cab::test {

class QuantumReferenceDecoder {
 public:
  explicit QuantumReferenceDecoder(uint32_t windowBits);

  // False when the block needs a bit past its end or a match runs past the
  // output; output receives what was decoded, outputSize bytes.
  bool Decode(const std::vector<uint8_t>& input, uint32_t outputSize, std::vector<uint8_t>& output);
  void Reset();

 private:
  unsigned Bit();
  uint32_t Bits(unsigned count);
  unsigned Symbol(QuantumModel& model);

  uint32_t windowBits_;
  std::vector<uint8_t> window_;
  uint32_t position_ = 0;
  QuantumModels models_;

  const std::vector<uint8_t>* input_ = nullptr;
  size_t inputCursor_ = 0;
  unsigned currentByte_ = 0, bitsLeftInByte_ = 0;
  bool inputExhausted_ = false;
  uint32_t low_ = 0, high_ = 0, code_ = 0;
};

}  // namespace cab::test
