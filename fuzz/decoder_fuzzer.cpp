// Feeds arbitrary data blocks to one decoder, as the reader does within one
// folder: the first byte picks the decoder's configuration (window size),
// then each block is [u16 output size][u16 input size][input bytes], all
// little-endian. Buffers have exactly the sizes the decoder asks for, so a
// read or write outside them is caught.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cab/decoders.h"

#ifndef FUZZ_METHOD
#error "FUZZ_METHOD names the compression method"
#endif

namespace {

constexpr auto kMethod = static_cast<cab::CompressionMethod>(FUZZ_METHOD);

void* Allocate(uint32_t size) { return std::malloc(size ? size : 1); }
void Release(void* memory) { std::free(memory); }

cab::DecoderConfig ConfigFor(uint8_t selector) {
  switch (kMethod) {
    case cab::CompressionMethod::Quantum:
      return {10u + selector % 12u, 1};  // window bits 10..21
    case cab::CompressionMethod::Lzx:
      return {1u << (15u + selector % 7u), 0};  // windows 2^15..2^21
    default:
      return {0, 0};
  }
}

uint16_t Word(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const cab::MethodDecoder* decoder = cab::DecoderForMethod(kMethod);
  if (decoder == nullptr || size < 1) return 0;
  const cab::DecoderConfig config = ConfigFor(data[0]);
  uint32_t maxBlockSize = 32768, minInputSize = 0;
  cab::DecoderHandle handle = nullptr;
  if (decoder->create(&maxBlockSize, &config, Allocate, Release, &minInputSize, &handle, nullptr) !=
      cab::DECODER_OK)
    return 0;
  std::vector<uint8_t> input(minInputSize), output(maxBlockSize);
  size_t pos = 1;
  while (pos + 4 <= size) {
    uint32_t outputSize = Word(data + pos) % (maxBlockSize + 1);
    uint32_t inputSize = Word(data + pos + 2);
    pos += 4;
    if (inputSize > size - pos) inputSize = static_cast<uint32_t>(size - pos);
    if (inputSize > minInputSize) inputSize = minInputSize;
    std::memcpy(input.data(), data + pos, inputSize);
    pos += inputSize;
    if (decoder->fillsWholeBuffer) outputSize = maxBlockSize;
    if (decoder->decompress(handle, input.data(), inputSize, output.data(), &outputSize) !=
        cab::DECODER_OK) {
      decoder->reset(handle);  // the reader gives the folder up; a new one starts afresh
    }
  }
  decoder->destroy(handle);
  return 0;
}
