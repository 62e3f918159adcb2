#include "cab/quantum/quantum_decoder.h"

#include <array>
#include <bit>
#include <cstring>

#include "cab/quantum/quantum_model.h"

namespace cab {
namespace {

constexpr uint32_t kQuantumTag = 0x43494451;  // "QDIC" in memory, little-endian
constexpr uint32_t kMaxBlockSize = 32768;
constexpr uint32_t kInputReserve = 10240;

// Everything that carries over from block to block. It lives in the handle,
// so that decoders of different handles do not share anything.
struct QuantumState {
  uint32_t windowBits;
  uint32_t windowMask;
  uint8_t* window;
  uint32_t position;  // bytes decoded since creation or the last reset
  QuantumModels models;
};

struct QuantumHandle {
  uint32_t tag;
  CabAllocate allocate;
  CabRelease release;
  uint32_t maxBlockSize;
  uint32_t processorWord;
  QuantumState state;
};

QuantumHandle* HandleFrom(DecoderHandle handle) {
  auto* h = static_cast<QuantumHandle*>(handle);
  if (h == nullptr) return nullptr;
  uint32_t tag;
  std::memcpy(&tag, h, sizeof tag);
  return tag == kQuantumTag ? h : nullptr;
}

// Bits most significant first; past the last input byte it reads zeros and
// counts them, so that running out can be told once the item is finished.
class BitReader {
 public:
  BitReader(const uint8_t* input, uint32_t size) : cursor_(input), end_(input + size) { Refill(); }

  // At least 32 bits are buffered afterwards: enough for the renormalisation
  // after one symbol, or for the extra bits of a slot.
  [[gnu::always_inline]] void Refill() {
    if (count_ >= 32) return;
    if (end_ - cursor_ >= 8) {
      uint64_t word;
      std::memcpy(&word, cursor_, sizeof word);
      if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
      buffer_ |= word >> count_;
      unsigned bytes = (63 - count_) >> 3;
      cursor_ += bytes;
      count_ += bytes * 8;
      return;
    }
    while (count_ <= 56) {
      uint64_t byte = 0;
      if (cursor_ < end_) {
        byte = *cursor_++;
      } else {
        padding_ += 8;
      }
      buffer_ |= byte << (56 - count_);
      count_ += 8;
    }
  }

  // k bits, at most as many as are buffered.
  [[gnu::always_inline]] uint32_t Take(unsigned k) {
    // Two shifts, so that k = 0 needs no test.
    const auto bits = static_cast<uint32_t>((buffer_ >> 1) >> (63 - k));
    buffer_ <<= k;
    count_ -= k;
    return bits;
  }

  uint32_t ReadBits(unsigned k) {
    Refill();
    return Take(k);
  }

  bool Exhausted() const { return padding_ > count_; }

 private:
  const uint8_t* cursor_;
  const uint8_t* end_;
  uint64_t buffer_ = 0;
  unsigned count_ = 0;
  unsigned padding_ = 0;
};

// range * frequency / total, exactly, as a multiplication: with
// m = ceil(2^40 / total) the error of (x * m) >> 40 stays below 1 / total
// for every x = range * frequency (range <= 2^16, frequency <= total), and
// x * m < 2^57. A model's total never exceeds the rescale limit when a
// symbol is decoded with it.
constexpr unsigned kReciprocalShift = 40;
constexpr auto kTotalReciprocals = [] {
  std::array<uint64_t, kQuantumRescaleLimit + 1> table{};
  for (uint64_t t = 1; t < table.size(); ++t)
    table[t] = ((uint64_t{1} << kReciprocalShift) + t - 1) / t;
  return table;
}();

// Eight cumulative frequencies at a time (they stay below 2^15).
using Lanes = int16_t __attribute__((vector_size(16)));
constexpr unsigned kLaneCount = 8;
constexpr unsigned kQuantumModelLanes = kQuantumLiteralSymbols;
constexpr Lanes kLaneIndex = {0, 1, 2, 3, 4, 5, 6, 7};

[[gnu::always_inline]] inline Lanes LoadLanes(const uint16_t* from) {
  Lanes lanes;
  std::memcpy(&lanes, from, sizeof lanes);
  return lanes;
}
[[gnu::always_inline]] inline void StoreLanes(uint16_t* to, Lanes lanes) {
  std::memcpy(to, &lanes, sizeof lanes);
}
// Lanes of -1 (true) and 0 summed, as a count.
[[gnu::always_inline]] inline unsigned LaneSumNegated(Lanes lanes) {
  int sum = 0;
  for (unsigned k = 0; k < kLaneCount; ++k) sum -= lanes[k];
  return static_cast<unsigned>(sum);
}

// The arithmetic decoder of one data block.
class ArithmeticDecoder {
 public:
  explicit ArithmeticDecoder(BitReader& bits) : bits_(bits) { code_ = bits_.Take(16); }

  // Inlined into the item loop, so that the registers stay in registers.
  [[gnu::always_inline]] unsigned Decode(QuantumModel& model) {
    bits_.Refill();
    uint16_t* cum = model.cumulative;
    const uint32_t total = cum[0];
    const uint64_t reciprocal = kTotalReciprocals[total];
    const uint32_t range = high_ - low_ + 1;
    // The entry is the first whose successor's cumulative frequency is at
    // most ((code - low + 1) * total - 1) / range; the comparison below
    // states the same without the division. code lies within [low, high],
    // so no product exceeds 32 bits, and entry symbolCount (0) ends the scan.
    // The entries passed gain their step on the way.
    const uint32_t scaled = (code_ - low_ + 1) * total;
    unsigned i = 0;
    uint32_t lower = cum[1];
    while (lower * range >= scaled) {
      cum[i] = static_cast<uint16_t>(cum[i] + kQuantumFrequencyStep);
      ++i;
      lower = cum[i + 1];
    }
    const uint32_t upper = cum[i];
    cum[i] = static_cast<uint16_t>(upper + kQuantumFrequencyStep);
    return Narrow(model, i, range, upper, lower, reciprocal);
  }

  // The same for the literal and position models, whose scans would be
  // long: the entry index is the number of entries after entry 0 whose
  // cumulative frequency is above the target (the frequencies fall, and the
  // entries past symbolCount hold 0), counted over all of them at once.
  [[gnu::always_inline]] unsigned DecodeWide(QuantumModel& model) {
    bits_.Refill();
    uint16_t* cum = model.cumulative;
    const uint32_t total = cum[0];
    const uint64_t reciprocal = kTotalReciprocals[total];
    const uint32_t range = high_ - low_ + 1;
    const uint32_t target = ((code_ - low_ + 1) * total - 1) / range;
    const Lanes targets = Lanes{} + static_cast<int16_t>(target);
    Lanes counted{};
    for (unsigned k = 0; k < kQuantumModelLanes; k += kLaneCount)
      counted += LoadLanes(cum + 1 + k) > targets;
    const unsigned i = LaneSumNegated(counted);
    const uint32_t upper = cum[i];
    const uint32_t lower = cum[i + 1];
    const Lanes step = Lanes{} + static_cast<int16_t>(kQuantumFrequencyStep);
    const Lanes last = Lanes{} + static_cast<int16_t>(i);
    for (unsigned k = 0; k < kQuantumModelLanes; k += kLaneCount) {
      StoreLanes(cum + k,
                 LoadLanes(cum + k) + (step & (kLaneIndex + static_cast<int16_t>(k) <= last)));
    }
    return Narrow(model, i, range, upper, lower, reciprocal);
  }

 private:
  // Narrows the interval to entry i's share [lower, upper) of the total
  // (whose reciprocal is given) and gives the entry's symbol; the model is
  // rescaled once its total passes the limit.
  [[gnu::always_inline]] unsigned Narrow(QuantumModel& model, unsigned i, uint32_t range,
                                         uint32_t upper, uint32_t lower, uint64_t reciprocal) {
    high_ = (low_ + static_cast<uint32_t>((range * upper * reciprocal) >> kReciprocalShift) - 1) &
            0xFFFF;
    low_ =
        (low_ + static_cast<uint32_t>((range * lower * reciprocal) >> kReciprocalShift)) & 0xFFFF;
    Renormalise();
    const unsigned symbol = model.symbol[i];
    if (model.cumulative[0] > kQuantumRescaleLimit) QuantumModelRescale(model);
    return symbol;
  }

  // Shifts out the leading bits where low and high agree, then the bits of
  // a pending underflow (low 01..., high 10...), each run in one step.
  [[gnu::always_inline]] void Renormalise() {
    // Both runs may be empty; the steps below then change nothing (after
    // the first run, bit 15 of low is 0 and bit 15 of high is 1).
    const unsigned same = std::countl_zero(static_cast<uint16_t>(low_ ^ high_));
    low_ = (low_ << same) & 0xFFFF;
    high_ = ((high_ << same) | ((1u << same) - 1)) & 0xFFFF;
    code_ = ((code_ << same) | bits_.Take(same)) & 0xFFFF;
    const unsigned underflow = std::countl_one(static_cast<uint32_t>(low_ & ~high_ & 0x7FFF) << 17);
    low_ = (low_ << underflow) & 0x7FFF;
    high_ = 0x8000 | (((high_ << underflow) | ((1u << underflow) - 1)) & 0x7FFF);
    code_ = (code_ & 0x8000) | (((code_ << underflow) | bits_.Take(underflow)) & 0x7FFF);
  }

  BitReader& bits_;
  uint32_t low_ = 0;
  uint32_t high_ = 0xFFFF;
  uint32_t code_;
};

// Writes the block's bytes to the output; a match source reaches into the
// output while it lies within this block and into the window before it. The
// window receives the block's bytes when the block ends.
class BlockOutput {
 public:
  BlockOutput(QuantumState& state, uint8_t* output, uint32_t size)
      : state_(state), output_(output), size_(size) {}

  uint32_t Remaining() const { return size_ - produced_; }

  void Literal(uint8_t byte) { output_[produced_++] = byte; }

  // length <= Remaining(), 1 <= distance <= window size.
  void Match(uint32_t distance, uint32_t length) {
    uint8_t* to = output_ + produced_;
    if (distance > produced_) {
      uint32_t fromWindow = distance - produced_;
      if (fromWindow > length) fromWindow = length;
      const uint32_t at = (state_.position + produced_ - distance) & state_.windowMask;
      const uint32_t beforeEnd = state_.windowMask + 1 - at;
      const uint32_t first = fromWindow < beforeEnd ? fromWindow : beforeEnd;
      std::memcpy(to, state_.window + at, first);
      std::memcpy(to + first, state_.window, fromWindow - first);
      to += fromWindow;
      produced_ += fromWindow;
      length -= fromWindow;
      if (length == 0) return;
    }
    const uint8_t* from = to - distance;
    if (distance >= length) {
      std::memcpy(to, from, length);
    } else {
      for (uint32_t k = 0; k < length; ++k) to[k] = from[k];
    }
    produced_ += length;
  }

  // Copies the block's last window-size bytes into the window.
  void Commit() {
    if (produced_ == 0) return;
    const uint32_t windowSize = state_.windowMask + 1;
    const uint32_t kept = produced_ < windowSize ? produced_ : windowSize;
    const uint8_t* from = output_ + produced_ - kept;
    const uint32_t at = (state_.position + produced_ - kept) & state_.windowMask;
    const uint32_t first = kept < windowSize - at ? kept : windowSize - at;
    std::memcpy(state_.window + at, from, first);
    std::memcpy(state_.window, from + first, kept - first);
    state_.position += produced_;
  }

 private:
  QuantumState& state_;
  uint8_t* output_;
  uint32_t size_;
  uint32_t produced_ = 0;
};

bool DecodeBlock(QuantumState& state, const uint8_t* input, uint32_t inputSize, uint8_t* output,
                 uint32_t outputSize) {
  QuantumModels& models = state.models;
  BitReader bits(input, inputSize);
  ArithmeticDecoder coder(bits);
  BlockOutput out(state, output, outputSize);
  bool overrun = false;
  while (out.Remaining() != 0 && !bits.Exhausted()) {
    const unsigned selector = coder.Decode(models.selector);
    if (selector < kQuantumSelectorMatch3) {
      out.Literal(static_cast<uint8_t>(64 * selector + coder.DecodeWide(models.literal[selector])));
      continue;
    }
    uint32_t length;
    unsigned slot;
    if (selector == kQuantumSelectorMatch3) {
      length = 3;
      slot = coder.DecodeWide(models.match3Position);
    } else if (selector == kQuantumSelectorMatch4) {
      length = 4;
      slot = coder.DecodeWide(models.match4Position);
    } else {
      const unsigned lengthSlot = coder.Decode(models.length);
      length = kQuantumLengthSlotTable.base[lengthSlot] +
               bits.ReadBits(kQuantumLengthSlotTable.extraBits[lengthSlot]) +
               kQuantumLongMatchMinimum;
      slot = coder.DecodeWide(models.longMatchPosition);
    }
    const uint32_t distance = kQuantumPositionSlotTable.base[slot] +
                              bits.ReadBits(kQuantumPositionSlotTable.extraBits[slot]) + 1;
    if (length > out.Remaining()) {
      overrun = true;
      break;
    }
    out.Match(distance, length);
  }
  out.Commit();
  return !overrun && !bits.Exhausted();
}

}  // namespace

DecoderResult QuantumCreate(uint32_t* maxBlockSize, const DecoderConfig* config,
                            CabAllocate allocate, CabRelease release, uint32_t* minInputSize,
                            DecoderHandle* handle, const CabFileCallbacks*) {
  const uint32_t windowBits = config != nullptr ? config->first : 0;
  if (windowBits < kQuantumMinWindowBits || windowBits > kQuantumMaxWindowBits)
    return DECODER_BAD_WINDOW;
  if (*maxBlockSize == 0 || *maxBlockSize > kMaxBlockSize) *maxBlockSize = kMaxBlockSize;
  *minInputSize = *maxBlockSize + kInputReserve;
  if (handle == nullptr) return DECODER_OK;

  *handle = nullptr;
  auto* h = static_cast<QuantumHandle*>(allocate(sizeof(QuantumHandle)));
  if (h == nullptr) return DECODER_NO_MEMORY;
  h->tag = 0;
  h->allocate = allocate;
  h->release = release;
  h->maxBlockSize = *maxBlockSize;
  h->processorWord = config->second;
  QuantumState& state = h->state;
  state.position = 0;
  state.windowBits = windowBits;
  state.windowMask = (uint32_t{1} << windowBits) - 1;
  state.window = static_cast<uint8_t*>(allocate(state.windowMask + 1));
  if (state.window == nullptr) {
    release(h);
    return DECODER_NO_MEMORY;
  }
  // A match reaching before the first byte decoded reads these zeros rather
  // than whatever the memory held.
  std::memset(state.window, 0, state.windowMask + 1);
  QuantumModelsInit(state.models, state.windowBits);
  h->tag = kQuantumTag;
  *handle = h;
  return DECODER_OK;
}

DecoderResult QuantumDecompress(DecoderHandle handle, const uint8_t* input, uint32_t inputSize,
                                uint8_t* output, uint32_t* outputSize) {
  QuantumHandle* h = HandleFrom(handle);
  if (h == nullptr) return DECODER_BAD_HANDLE;
  if (*outputSize > h->maxBlockSize) return DECODER_TOO_LARGE;
  return DecodeBlock(h->state, input, inputSize, output, *outputSize) ? DECODER_OK
                                                                      : DECODER_DATA_ERROR;
}

DecoderResult QuantumReset(DecoderHandle handle) {
  QuantumHandle* h = HandleFrom(handle);
  if (h == nullptr) return DECODER_BAD_HANDLE;
  h->state.position = 0;
  QuantumModelsInit(h->state.models, h->state.windowBits);
  return DECODER_OK;
}

DecoderResult QuantumDestroy(DecoderHandle handle) {
  QuantumHandle* h = HandleFrom(handle);
  if (h == nullptr) return DECODER_BAD_HANDLE;
  h->release(h->state.window);
  h->tag = 0;
  h->release(h);
  return DECODER_OK;
}

}  // namespace cab
