#include "quantum_reference_decoder.h"

namespace cab::test {

QuantumReferenceDecoder::QuantumReferenceDecoder(uint32_t windowBits)
    : windowBits_(windowBits), window_(size_t{1} << windowBits, 0) {
  Reset();
}

void QuantumReferenceDecoder::Reset() {
  position_ = 0;
  QuantumModelsInit(models_, windowBits_);
}

unsigned QuantumReferenceDecoder::Bit() {
  if (bitsLeftInByte_ == 0) {
    if (inputCursor_ == input_->size()) {
      inputExhausted_ = true;
      return 0;
    }
    currentByte_ = (*input_)[inputCursor_++];
    bitsLeftInByte_ = 8;
  }
  --bitsLeftInByte_;
  return (currentByte_ >> bitsLeftInByte_) & 1;
}

uint32_t QuantumReferenceDecoder::Bits(unsigned count) {
  uint32_t value = 0;
  for (unsigned k = 0; k < count; ++k) value = value << 1 | Bit();
  return value;
}

unsigned QuantumReferenceDecoder::Symbol(QuantumModel& model) {
  const uint32_t total = model.cumulative[0];
  const uint32_t range = high_ - low_ + 1;
  const uint32_t target = ((code_ - low_ + 1) * total - 1) / range;
  unsigned i = 0;
  while (model.cumulative[i + 1] > target) ++i;
  const uint32_t oldLow = low_;
  high_ = (oldLow + range * model.cumulative[i] / total - 1) & 0xFFFF;
  low_ = (oldLow + range * model.cumulative[i + 1] / total) & 0xFFFF;
  for (;;) {
    const bool sameTopBit = ((low_ ^ high_) & 0x8000) == 0;
    const bool underflow = !sameTopBit && (low_ & 0x4000) != 0 && (high_ & 0x4000) == 0;
    if (!sameTopBit && !underflow) break;
    if (underflow) {
      code_ ^= 0x4000;
      low_ &= 0x3FFF;
      high_ |= 0x4000;
    }
    low_ = (low_ << 1) & 0xFFFF;
    high_ = ((high_ << 1) | 1) & 0xFFFF;
    code_ = ((code_ << 1) | Bit()) & 0xFFFF;
  }
  const unsigned symbol = model.symbol[i];
  QuantumModelUpdate(model, i);
  return symbol;
}

bool QuantumReferenceDecoder::Decode(const std::vector<uint8_t>& input, uint32_t outputSize,
                                     std::vector<uint8_t>& output) {
  input_ = &input;
  inputCursor_ = 0;
  bitsLeftInByte_ = 0;
  inputExhausted_ = false;
  bool matchOverrun = false;
  code_ = Bits(16);
  low_ = 0;
  high_ = 0xFFFF;
  output.assign(outputSize, 0);
  const uint32_t mask = (uint32_t{1} << windowBits_) - 1;
  uint32_t remaining = outputSize;
  size_t cursor = 0;
  auto emit = [&](uint8_t byte) {
    output[cursor++] = byte;
    window_[position_ & mask] = byte;
    ++position_;
  };
  while (remaining != 0 && !inputExhausted_) {
    const unsigned selector = Symbol(models_.selector);
    if (selector < 4) {
      --remaining;
      emit(static_cast<uint8_t>(64 * selector + Symbol(models_.literal[selector])));
      continue;
    }
    uint32_t length;
    unsigned slot;
    if (selector == 4) {
      length = 3;
      slot = Symbol(models_.match3Position);
    } else if (selector == 5) {
      length = 4;
      slot = Symbol(models_.match4Position);
    } else {
      const unsigned l = Symbol(models_.length);
      length = kQuantumLengthSlotTable.base[l] + Bits(kQuantumLengthSlotTable.extraBits[l]) + 5;
      slot = Symbol(models_.longMatchPosition);
    }
    const uint32_t offset =
        kQuantumPositionSlotTable.base[slot] + Bits(kQuantumPositionSlotTable.extraBits[slot]) + 1;
    if (remaining < length) {
      remaining = 0;
      matchOverrun = true;
      break;
    }
    remaining -= length;
    for (uint32_t k = 0; k < length; ++k) emit(window_[(position_ - offset) & mask]);
  }
  return !inputExhausted_ && !matchOverrun;
}

}  // namespace cab::test
