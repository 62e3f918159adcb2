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
  coder_.Encode(models_.selector, byte >> 6);
  coder_.Encode(models_.literal[byte >> 6], byte & 63);
  history_.push_back(byte);
}

void QuantumTestEncoder::MatchItem(uint32_t length, uint32_t distance) {
  assert(length >= 3 && length <= kQuantumLongMatchMaximum && distance >= 1 &&
         distance <= (uint32_t{1} << windowBits_));
  QuantumModel* position;
  if (length == 3) {
    coder_.Encode(models_.selector, kQuantumSelectorMatch3);
    position = &models_.match3Position;
  } else if (length == 4) {
    coder_.Encode(models_.selector, kQuantumSelectorMatch4);
    position = &models_.match4Position;
  } else {
    coder_.Encode(models_.selector, kQuantumSelectorLongMatch);
    const uint32_t value = length - kQuantumLongMatchMinimum;
    const unsigned slot = kQuantumLengthSlotOf[value];
    coder_.Encode(models_.length, slot);
    coder_.Raw(value - kQuantumLengthSlotTable.base[slot], kQuantumLengthSlotTable.extraBits[slot]);
    position = &models_.longMatchPosition;
  }
  const uint32_t value = distance - 1;
  const unsigned slot = QuantumPositionSlot(value);
  assert(slot < position->symbolCount);
  coder_.Encode(*position, slot);
  coder_.Raw(value - kQuantumPositionSlotTable.base[slot], kQuantumPositionSlotTable.extraBits[slot]);
}

void QuantumTestEncoder::Match(uint32_t length, uint32_t distance) {
  assert(distance <= history_.size());
  MatchItem(length, distance);
  for (uint32_t k = 0; k < length; ++k) history_.push_back(history_[history_.size() - distance]);
}

void QuantumTestEncoder::OverrunningMatch(uint32_t length, uint32_t distance) { MatchItem(length, distance); }

QuantumTestBlock QuantumTestEncoder::FinishBlock() {
  QuantumTestBlock block;
  coder_.FinishBlock(block.compressed);
  block.plain.assign(history_.begin() + static_cast<ptrdiff_t>(blockStart_), history_.end());
  blockStart_ = history_.size();
  return block;
}

}  // namespace cab::test
