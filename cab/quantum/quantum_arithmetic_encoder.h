// The arithmetic encoder of Quantum data blocks: the mirror of the decoder's
// coder, over the same adaptive models, so that both stay in step. The raw
// extra bits of lengths and positions go into the same stream, at the place
// where the decoder will read them: 16 code bits ahead of the bits its
// renormalisation has consumed. Those code bits are not known yet when the
// raw bits are given, so the raw bits wait in a queue until the code has
// caught up with their place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "cab/quantum/quantum_model.h"

namespace cab {

class QuantumArithmeticEncoder {
 public:
  // Codes `symbol` with the model, and counts it in the model as the
  // decoder will.
  void Encode(QuantumModel& model, unsigned symbol);

  // `count` (0..19) bits of `value`, most significant first.
  void Raw(uint32_t value, unsigned count);

  // Ends the data block: the bits that settle the last symbol's interval,
  // then as many as the decoder reads ahead, then `spareBits` (at most 8)
  // zero bits and zeros to the byte's end. Appends the block's bytes to
  // `out`; the coder then starts the next block.
  void FinishBlock(std::vector<uint8_t>& out, unsigned spareBits);

 private:
  // `count` (0..24) code bits of `bits`, most significant first, with the
  // raw bits that come due among them.
  void PutCode(uint32_t bits, unsigned count);
  void PutCodeRun(unsigned bit, size_t count);
  void PutBits(uint32_t value, unsigned count);
  void PutDueRaw();

  uint32_t low_ = 0;
  uint32_t high_ = 0xFFFF;
  size_t pendingUnderflow_ = 0;  // opposite bits owed after the next decided one
  size_t shifts_ = 0;            // renormalising shifts the decoder will make
  size_t codeBits_ = 0;          // code bits written so far

  struct RawBits {
    size_t codePosition;  // the code bits the decoder has read before these
    uint32_t value;
    unsigned count;
  };
  std::vector<RawBits> raw_;  // waiting for the code to reach their place
  size_t rawHead_ = 0;
  size_t nextRaw_ = SIZE_MAX;  // the code position of raw_[rawHead_]

  std::vector<uint8_t> bytes_;
  uint64_t pending_ = 0;  // bits not yet in bytes_, in the low end
  unsigned pendingBits_ = 0;
};

// The items of the format, coded with `models` and counted in them: a
// literal byte, and a match of length 3..259 whose distance (1.. the window
// size) lies within the position model its length selects.
void QuantumEncodeLiteral(QuantumArithmeticEncoder& coder, QuantumModels& models, uint8_t byte);
void QuantumEncodeMatch(QuantumArithmeticEncoder& coder, QuantumModels& models, uint32_t length,
                        uint32_t distance);

}  // namespace cab
