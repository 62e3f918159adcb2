// A Quantum encoder for tests: it codes the literals and matches it is told
// to, with the decoder's own models and the writer's arithmetic encoder, so that tests can build
// blocks that reach a chosen corner of the decoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "cab/quantum/quantum_arithmetic_encoder.h"
#include "cab/quantum/quantum_model.h"

namespace cab::test {

struct QuantumTestBlock {
  std::vector<uint8_t> compressed;  // ends on its last bit, padded with 0..7 zero bits
  std::vector<uint8_t> plain;       // what the block decodes to
};

class QuantumTestEncoder {
 public:
  explicit QuantumTestEncoder(uint32_t windowBits);

  void Literal(uint8_t byte);
  // length 3..259, distance 1..window size and at most the bytes coded
  // since the last reset.
  void Match(uint32_t length, uint32_t distance);
  // A match item whose length is longer than the output it is meant for:
  // coded like Match, but it adds nothing to the expected plain bytes.
  void OverrunningMatch(uint32_t length, uint32_t distance);

  // Ends the data block: flushes the coder; the models and the history go on.
  QuantumTestBlock FinishBlock();
  void Reset();

 private:
  void MatchItem(uint32_t length, uint32_t distance);

  uint32_t windowBits_;
  QuantumModels models_;
  QuantumArithmeticEncoder coder_;
  std::vector<uint8_t> history_;
  size_t blockStart_ = 0;
};

}  // namespace cab::test
