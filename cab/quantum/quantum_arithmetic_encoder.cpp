#include "cab/quantum/quantum_arithmetic_encoder.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>

namespace cab {

void QuantumArithmeticEncoder::Encode(QuantumModel& model, unsigned symbol) {
  const void* at = std::memchr(model.symbol, static_cast<int>(symbol), model.symbolCount);
  assert(at != nullptr);
  const auto i = static_cast<unsigned>(static_cast<const uint8_t*>(at) - model.symbol);
  const uint32_t total = model.cumulative[0];
  const uint32_t range = high_ - low_ + 1;
  high_ = low_ + range * model.cumulative[i] / total - 1;
  low_ = low_ + range * model.cumulative[i + 1] / total;
  // The leading bits where low and high agree are decided: the first of
  // them settles the pending underflow, whose bits are its opposite. Then
  // the interval may straddle the middle closely: which half it ends in is
  // decided later, and the bit after that decision is its opposite. The
  // interval never narrows to one value, so neither run takes all 16 bits.
  const auto same = static_cast<unsigned>(std::countl_zero(static_cast<uint16_t>(low_ ^ high_)));
  if (same > 0) {
    const unsigned first = high_ >> 15;
    PutCode(first, 1);
    PutCodeRun(first ^ 1, pendingUnderflow_);
    pendingUnderflow_ = 0;
    PutCode(high_ >> (16 - same), same - 1);
    low_ = (low_ << same) & 0xFFFF;
    high_ = ((high_ << same) | ((1u << same) - 1)) & 0xFFFF;
  }
  const auto underflow = static_cast<unsigned>(std::countl_one((low_ & ~high_ & 0x7FFF) << 17));
  if (underflow > 0) {
    low_ = (low_ << underflow) & 0x7FFF;
    high_ = 0x8000 | (((high_ << underflow) | ((1u << underflow) - 1)) & 0x7FFF);
    pendingUnderflow_ += underflow;
  }
  shifts_ += same + underflow;
  QuantumModelUpdate(model, i);
}

void QuantumArithmeticEncoder::Raw(uint32_t value, unsigned count) {
  if (count == 0) return;
  raw_.push_back({16 + shifts_, value, count});
  if (raw_.size() - rawHead_ == 1) nextRaw_ = raw_[rawHead_].codePosition;
}

void QuantumArithmeticEncoder::PutDueRaw() {
  for (; rawHead_ < raw_.size() && raw_[rawHead_].codePosition == codeBits_; ++rawHead_) {
    PutBits(raw_[rawHead_].value, raw_[rawHead_].count);
  }
  if (rawHead_ == raw_.size()) {
    raw_.clear();
    rawHead_ = 0;
    nextRaw_ = SIZE_MAX;
  } else {
    nextRaw_ = raw_[rawHead_].codePosition;
  }
}

void QuantumArithmeticEncoder::PutCode(uint32_t bits, unsigned count) {
  // Raw bits wait for a place ahead of the code written, so there is
  // always room for a code bit before them.
  while (count > 0) {
    const size_t room = nextRaw_ - codeBits_;
    const unsigned n = room < count ? static_cast<unsigned>(room) : count;
    count -= n;
    PutBits((bits >> count) & ((1u << n) - 1), n);
    codeBits_ += n;
    if (codeBits_ == nextRaw_) PutDueRaw();
  }
}

void QuantumArithmeticEncoder::PutCodeRun(unsigned bit, size_t count) {
  while (count > 0) {
    const auto n = static_cast<unsigned>(std::min<size_t>(count, 24));
    PutCode(bit != 0 ? (1u << n) - 1 : 0, n);
    count -= n;
  }
}

void QuantumArithmeticEncoder::PutBits(uint32_t value, unsigned count) {
  pending_ = (pending_ << count) | value;
  pendingBits_ += count;
  while (pendingBits_ >= 8) {
    pendingBits_ -= 8;
    bytes_.push_back(static_cast<uint8_t>(pending_ >> pendingBits_));
  }
}

void QuantumArithmeticEncoder::FinishBlock(std::vector<uint8_t>& out, unsigned spareBits) {
  // Two more bits place the code inside [low, high] whatever follows: 01
  // when low lies below a quarter (high is then at least a half), else 10
  // (high is then at least three quarters).
  const unsigned bit = low_ < 0x4000 ? 0 : 1;
  PutCode(bit, 1);
  PutCodeRun(bit ^ 1, pendingUnderflow_ + 1);
  const size_t readByDecoder = 16 + shifts_;
  if (codeBits_ < readByDecoder) PutCodeRun(0, readByDecoder - codeBits_);
  assert(raw_.empty());
  PutBits(0, spareBits);
  if (pendingBits_ > 0) PutBits(0, 8 - pendingBits_);
  out.insert(out.end(), bytes_.begin(), bytes_.end());

  bytes_.clear();
  pending_ = 0;
  pendingBits_ = 0;
  low_ = 0;
  high_ = 0xFFFF;
  pendingUnderflow_ = 0;
  shifts_ = 0;
  codeBits_ = 0;
}

void QuantumEncodeLiteral(QuantumArithmeticEncoder& coder, QuantumModels& models, uint8_t byte) {
  coder.Encode(models.selector, byte >> 6);
  coder.Encode(models.literal[byte >> 6], byte & 63);
}

void QuantumEncodeMatch(QuantumArithmeticEncoder& coder, QuantumModels& models, uint32_t length,
                        uint32_t distance) {
  QuantumModel* position;
  if (length == 3) {
    coder.Encode(models.selector, kQuantumSelectorMatch3);
    position = &models.match3Position;
  } else if (length == 4) {
    coder.Encode(models.selector, kQuantumSelectorMatch4);
    position = &models.match4Position;
  } else {
    coder.Encode(models.selector, kQuantumSelectorLongMatch);
    const uint32_t value = length - kQuantumLongMatchMinimum;
    const unsigned slot = kQuantumLengthSlotOf[value];
    coder.Encode(models.length, slot);
    coder.Raw(value - kQuantumLengthSlotTable.base[slot], kQuantumLengthSlotTable.extraBits[slot]);
    position = &models.longMatchPosition;
  }
  const uint32_t value = distance - 1;
  const unsigned slot = QuantumPositionSlot(value);
  assert(slot < position->symbolCount);
  coder.Encode(*position, slot);
  coder.Raw(value - kQuantumPositionSlotTable.base[slot],
            kQuantumPositionSlotTable.extraBits[slot]);
}

}  // namespace cab
