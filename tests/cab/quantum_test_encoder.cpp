#include "quantum_test_encoder.h"

#include <cassert>

namespace cab::test {

QuantumTestEncoder::QuantumTestEncoder(uint32_t windowBits) : windowBits_(windowBits) { Reset(); }

void QuantumTestEncoder::Reset() {
  QuantumModelsInit(models_, windowBits_);
  history_.clear();
  blockStart_ = 0;
}

void QuantumTestEncoder::EmitCodeBit(unsigned bit) {
  codeBits_.push_back(static_cast<uint8_t>(bit));
  for (; pendingUnderflow_ > 0; --pendingUnderflow_) codeBits_.push_back(static_cast<uint8_t>(bit ^ 1));
}

void QuantumTestEncoder::Encode(QuantumModel& model, unsigned symbol) {
  unsigned i = 0;
  while (i < model.symbolCount && model.symbol[i] != symbol) ++i;
  assert(i < model.symbolCount);
  const uint32_t total = model.cumulative[0];
  const uint32_t range = high_ - low_ + 1;
  high_ = (low_ + range * model.cumulative[i] / total - 1) & 0xFFFF;
  low_ = (low_ + range * model.cumulative[i + 1] / total) & 0xFFFF;
  for (;;) {
    if (((low_ ^ high_) & 0x8000) == 0) {
      EmitCodeBit(high_ >> 15);
    } else if ((low_ & 0x4000) != 0 && (high_ & 0x4000) == 0) {
      ++pendingUnderflow_;
      low_ &= 0x3FFF;
      high_ |= 0x4000;
    } else {
      break;
    }
    low_ = (low_ << 1) & 0xFFFF;
    high_ = ((high_ << 1) | 1) & 0xFFFF;
    ++shifts_;
  }
  QuantumModelUpdate(model, i);
}

void QuantumTestEncoder::Raw(uint32_t value, unsigned count) {
  // The decoder holds 16 code bits ahead of the ones its shifts consumed.
  raw_.push_back({16 + shifts_, value, count});
}

void QuantumTestEncoder::Literal(uint8_t byte) {
  Encode(models_.selector, byte >> 6);
  Encode(models_.literal[byte >> 6], byte & 63);
  history_.push_back(byte);
}

namespace {
unsigned SlotFor(const QuantumSlotTable& table, unsigned slotCount, uint32_t value) {
  unsigned slot = 0;
  while (slot + 1 < slotCount && table.base[slot + 1] <= value) ++slot;
  return slot;
}
}  // namespace

void QuantumTestEncoder::MatchItem(uint32_t length, uint32_t distance) {
  assert(length >= 3 && length <= 259 && distance >= 1 && distance <= (uint32_t{1} << windowBits_));
  QuantumModel* position;
  if (length == 3) {
    Encode(models_.selector, kQuantumSelectorMatch3);
    position = &models_.match3Position;
  } else if (length == 4) {
    Encode(models_.selector, kQuantumSelectorMatch4);
    position = &models_.match4Position;
  } else {
    Encode(models_.selector, kQuantumSelectorLongMatch);
    const uint32_t value = length - kQuantumLongMatchMinimum;
    const unsigned slot = SlotFor(kQuantumLengthSlotTable, kQuantumLengthSymbols, value);
    Encode(models_.length, slot);
    Raw(value - kQuantumLengthSlotTable.base[slot], kQuantumLengthSlotTable.extraBits[slot]);
    position = &models_.longMatchPosition;
  }
  const uint32_t value = distance - 1;
  const unsigned slot = SlotFor(kQuantumPositionSlotTable, position->symbolCount, value);
  assert(value - kQuantumPositionSlotTable.base[slot] < (uint32_t{1} << kQuantumPositionSlotTable.extraBits[slot]));
  Encode(*position, slot);
  Raw(value - kQuantumPositionSlotTable.base[slot], kQuantumPositionSlotTable.extraBits[slot]);
}

void QuantumTestEncoder::Match(uint32_t length, uint32_t distance) {
  assert(distance <= history_.size());
  MatchItem(length, distance);
  for (uint32_t k = 0; k < length; ++k) history_.push_back(history_[history_.size() - distance]);
}

void QuantumTestEncoder::OverrunningMatch(uint32_t length, uint32_t distance) { MatchItem(length, distance); }

QuantumTestBlock QuantumTestEncoder::FinishBlock() {
  ++pendingUnderflow_;
  EmitCodeBit(low_ < 0x4000 ? 0 : 1);
  // The decoder reads 16 bits beyond its last shift; they may be anything.
  codeBits_.resize(16 + shifts_, 0);

  QuantumTestBlock block;
  size_t bitCount = 0;
  auto put = [&](unsigned bit) {
    if (bitCount % 8 == 0) block.compressed.push_back(0);
    block.compressed.back() |= static_cast<uint8_t>(bit << (7 - bitCount % 8));
    ++bitCount;
  };
  size_t next = 0;
  for (size_t p = 0; p <= codeBits_.size(); ++p) {
    for (; next < raw_.size() && raw_[next].codePosition == p; ++next) {
      for (unsigned b = raw_[next].count; b-- > 0;) put((raw_[next].value >> b) & 1);
    }
    if (p < codeBits_.size()) put(codeBits_[p]);
  }
  block.plain.assign(history_.begin() + static_cast<ptrdiff_t>(blockStart_), history_.end());

  blockStart_ = history_.size();
  low_ = 0;
  high_ = 0xFFFF;
  pendingUnderflow_ = 0;
  codeBits_.clear();
  shifts_ = 0;
  raw_.clear();
  return block;
}

}  // namespace cab::test
