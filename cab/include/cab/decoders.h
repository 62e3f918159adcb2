// The decoders behind the reader, one entry per compression method. A method
// without an entry (stored has none either) is copied by the reader itself
// when it is 0 and is otherwise refused as unsupported.
#pragma once

#include <cstdint>

#include "cab/cab_callbacks.h"
#include "cab/decoder.h"

namespace cab {

// Bits 0 to 3 of a folder's compression type word. A cabinet may hold any of
// the 16 values there; those without a name here have no decoder.
enum class CompressionMethod : int { Stored = 0, Mszip = 1, Quantum = 2, Lzx = 3 };

// The method bits of a compression type word, and a method as those bits.
constexpr CompressionMethod MethodOfTypeWord(uint16_t typeWord) {
  return static_cast<CompressionMethod>(typeWord & 0x000F);
}
constexpr uint16_t MethodBits(CompressionMethod method) { return static_cast<uint16_t>(method); }

struct MethodDecoder {
  // handle == nullptr asks only for the sizes.
  DecoderResult (*create)(uint32_t* maxBlockSize, const DecoderConfig* config, CabAllocate allocate,
                          CabRelease release, uint32_t* minInputSize, DecoderHandle* handle,
                          const CabFileCallbacks* files);
  DecoderResult (*decompress)(DecoderHandle handle, const uint8_t* input, uint32_t inputSize,
                              uint8_t* output, uint32_t* outputSize);
  DecoderResult (*reset)(DecoderHandle handle);
  DecoderResult (*destroy)(DecoderHandle handle);
  // True when decompress is given the whole output buffer rather than the
  // block's uncompressed size.
  bool fillsWholeBuffer;
};

// The decoder of a compressed method (1 to 3), or nullptr.
const MethodDecoder* DecoderForMethod(CompressionMethod method);

// The configuration words of a method, from bits 8 to 12 of the folder's
// compression type word.
DecoderConfig DecoderConfigFor(CompressionMethod method, uint16_t typeWord, int processorKind);

// True when the reader can decode folders of this method.
bool CabMethodSupported(CompressionMethod method);

}  // namespace cab
