// Builds LZX bit streams by hand for decoder tests: block headers, trees
// sent through a pre-tree, Huffman symbols and raw bits, in the format's
// order (16-bit little-endian words, most significant bit first).
#pragma once

#include <cstdint>
#include <vector>

namespace cab::test {

// Canonical codes for a set of lengths (0 = element absent).
struct LzxTestCode {
  std::vector<uint8_t> lengths;
  std::vector<uint32_t> codes;
};
LzxTestCode CanonicalCode(std::vector<uint8_t> lengths);

// A complete code over the given elements (at least two), lengths as even
// as possible.
std::vector<uint8_t> CompleteLengths(int elementCount, const std::vector<int>& elements);

class LzxTestStream {
 public:
  void Bits(uint32_t value, int count);
  void Symbol(const LzxTestCode& code, int element);
  // The translation header that opens the first block after a reset.
  void TranslationHeader(uint32_t translationSize);
  void BlockHeader(int type, uint32_t size);
  // One pre-tree pass: lengths[first..last) sent against previous[...],
  // every element with its own delta symbol; previous becomes lengths.
  void TreePass(const std::vector<uint8_t>& lengths, std::vector<uint8_t>& previous, int first,
                int last);
  // The main tree (two passes) and the length tree of a verbatim or
  // aligned-offset block.
  void Trees(const std::vector<uint8_t>& mainLengths, const std::vector<uint8_t>& lengthLengths);
  // Pads to the next word (a whole word when already there), as before the
  // repeated offsets of an uncompressed block, and appends raw bytes.
  void AlignForRawBytes();
  void RawBytes(const std::vector<uint8_t>& bytes);
  void RawWord32(uint32_t value);

  // The bytes so far, the last partial word padded with zero bits.
  std::vector<uint8_t> Finish();

 private:
  void FlushWord();
  std::vector<uint8_t> bytes_;
  uint32_t word_ = 0;
  int wordBits_ = 0;
  std::vector<uint8_t> previousMain_;
  std::vector<uint8_t> previousLength_;
};

}  // namespace cab::test
