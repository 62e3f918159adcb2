#include "quantum_test_encoder.h"

#include <cassert>

namespace cab::test {

QuantumTestEncoder::QuantumTestEncoder(uint32_t windowBits) : windowBits_(windowBits) { Reset(); }

void QuantumTestEncoder::Reset() {
  QuantumModelsInit(models_, windowBits_);
  history_.clear();
  blockStart_ = 0;
}

void QuantumTestEncoder::Literal(uint8_t byte) {
  QuantumEncodeLiteral(coder_, models_, byte);
  history_.push_back(byte);
}

void QuantumTestEncoder::MatchItem(uint32_t length, uint32_t distance) {
  assert(length >= 3 && length <= kQuantumLongMatchMaximum && distance >= 1 &&
         distance <= (uint32_t{1} << windowBits_));
  QuantumEncodeMatch(coder_, models_, length, distance);
}

void QuantumTestEncoder::Match(uint32_t length, uint32_t distance) {
  assert(distance <= history_.size());
  MatchItem(length, distance);
  for (uint32_t k = 0; k < length; ++k) history_.push_back(history_[history_.size() - distance]);
}

void QuantumTestEncoder::OverrunningMatch(uint32_t length, uint32_t distance) {
  MatchItem(length, distance);
}

QuantumTestBlock QuantumTestEncoder::FinishBlock() {
  QuantumTestBlock block;
  coder_.FinishBlock(block.compressed, 0);
  block.plain.assign(history_.begin() + static_cast<ptrdiff_t>(blockStart_), history_.end());
  blockStart_ = history_.size();
  return block;
}

}  // namespace cab::test
