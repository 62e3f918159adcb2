#include "lzx_test_stream.h"

#include <cassert>
#include <cstddef>

namespace cab::test {
namespace {

constexpr int kPreTreeElements = 20;

// Every pre-tree symbol gets a code: twelve of 4 bits, eight of 5 bits.
const LzxTestCode& PreTreeCode() {
  static const LzxTestCode code = [] {
    std::vector<uint8_t> lengths(kPreTreeElements, 4);
    for (int i = 12; i < kPreTreeElements; ++i) lengths[i] = 5;
    return CanonicalCode(lengths);
  }();
  return code;
}

}  // namespace

LzxTestCode CanonicalCode(std::vector<uint8_t> lengths) {
  LzxTestCode code{std::move(lengths), {}};
  code.codes.assign(code.lengths.size(), 0);
  uint32_t next = 0;
  for (int length = 1; length <= 16; ++length) {
    for (std::size_t element = 0; element < code.lengths.size(); ++element) {
      if (code.lengths[element] != length) continue;
      code.codes[element] = next >> (16 - length);
      next += uint32_t{1} << (16 - length);
    }
  }
  return code;
}

std::vector<uint8_t> CompleteLengths(int elementCount, const std::vector<int>& elements) {
  // With n elements and 2^k >= n > 2^(k-1): 2^k - n of them get k-1 bits,
  // the others k bits.
  const int n = static_cast<int>(elements.size());
  int k = 1;
  while ((1 << k) < n) ++k;
  const int shorter = (1 << k) - n;
  std::vector<uint8_t> lengths(elementCount, 0);
  for (int i = 0; i < n; ++i) lengths[elements[i]] = static_cast<uint8_t>(i < shorter ? k - 1 : k);
  return lengths;
}

void LzxTestStream::Bits(uint32_t value, int count) {
  for (int bit = count - 1; bit >= 0; --bit) {
    word_ = word_ << 1 | ((value >> bit) & 1);
    if (++wordBits_ == 16) FlushWord();
  }
}

void LzxTestStream::FlushWord() {
  bytes_.push_back(static_cast<uint8_t>(word_));
  bytes_.push_back(static_cast<uint8_t>(word_ >> 8));
  word_ = 0;
  wordBits_ = 0;
}

void LzxTestStream::Symbol(const LzxTestCode& code, int element) {
  assert(code.lengths[element] != 0);
  Bits(code.codes[element], code.lengths[element]);
}

void LzxTestStream::TranslationHeader(uint32_t translationSize) {
  Bits(translationSize != 0, 1);
  if (translationSize != 0) {
    Bits(translationSize >> 16, 16);
    Bits(translationSize & 0xFFFF, 16);
  }
}

void LzxTestStream::BlockHeader(int type, uint32_t size) {
  Bits(static_cast<uint32_t>(type), 3);
  Bits(size >> 16, 8);
  Bits((size >> 8) & 0xFF, 8);
  Bits(size & 0xFF, 8);
}

void LzxTestStream::TreePass(const std::vector<uint8_t>& lengths, std::vector<uint8_t>& previous,
                             int first, int last) {
  const LzxTestCode& pre = PreTreeCode();
  for (uint8_t length : pre.lengths) Bits(length, 4);
  for (int i = first; i < last; ++i) {
    Symbol(pre, (previous[i] - lengths[i] + 17) % 17);
    previous[i] = lengths[i];
  }
}

void LzxTestStream::Trees(const std::vector<uint8_t>& mainLengths,
                          const std::vector<uint8_t>& lengthLengths) {
  previousMain_.resize(mainLengths.size(), 0);
  previousLength_.resize(lengthLengths.size(), 0);
  TreePass(mainLengths, previousMain_, 0, 256);
  TreePass(mainLengths, previousMain_, 256, static_cast<int>(mainLengths.size()));
  TreePass(lengthLengths, previousLength_, 0, static_cast<int>(lengthLengths.size()));
}

void LzxTestStream::AlignForRawBytes() { Bits(0, 16 - wordBits_); }

void LzxTestStream::RawBytes(const std::vector<uint8_t>& bytes) {
  assert(wordBits_ == 0);
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
}

void LzxTestStream::RawWord32(uint32_t value) {
  RawBytes({static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)});
}

std::vector<uint8_t> LzxTestStream::Finish() {
  if (wordBits_ != 0) Bits(0, 16 - wordBits_);
  std::vector<uint8_t> bytes;
  bytes.swap(bytes_);
  return bytes;
}

}  // namespace cab::test
