/*
 * Maps a cabinet's compression method to the functions that decode it and to the settings its
 * decoder is created with. The tables are constants with static lifetime, so a returned pointer
 * stays valid. Methods without a table, stored data among them, give null.
 */
#include "cab/decoders.h"

#include "cab/lzx/lzx_decoder.h"
#include "cab/mszip/mszip_decoder.h"
#include "cab/quantum/quantum_decoder.h"

namespace cab {
namespace {

// MszipCreate takes no config or callbacks, so both are dropped here to fit the signature the
// tables share.
DecoderResult CreateMszip(uint32_t* maxBlockSize, const DecoderConfig*, CabAllocate allocate,
                          CabRelease release, uint32_t* minInputSize, DecoderHandle* handle,
                          const CabFileCallbacks*) {
  return MszipCreate(maxBlockSize, allocate, release, minInputSize, handle);
}

constexpr MethodDecoder kMszip{CreateMszip, MszipDecompress, MszipReset, MszipDestroy, true};
constexpr MethodDecoder kLzx{LzxCreate, LzxDecompress, LzxReset, LzxDestroy, false};
constexpr MethodDecoder kQuantum{QuantumCreate, QuantumDecompress, QuantumReset, QuantumDestroy,
                                 false};

}  // namespace

const MethodDecoder* DecoderForMethod(CompressionMethod method) {
  switch (method) {
    case CompressionMethod::Mszip:
      return &kMszip;
    case CompressionMethod::Quantum:
      return &kQuantum;
    case CompressionMethod::Lzx:
      return &kLzx;
    default:
      return nullptr;
  }
}

DecoderConfig DecoderConfigFor(CompressionMethod method, uint16_t typeWord, int processorKind) {
  // Bits 8 to 12 hold n: 0x1503 gives 21, hence 1u << 21 = 2097152 for LZX, while Quantum gets n
  // unshifted.
  uint32_t n = (typeWord >> 8) & 0x1F;
  switch (method) {
    case CompressionMethod::Quantum:
      return {n, static_cast<uint32_t>(processorKind)};
    case CompressionMethod::Lzx:
      return {1u << n, 0};
    default:
      return {0, 0};
  }
}

bool CabMethodSupported(CompressionMethod method) {
  return method == CompressionMethod::Stored || DecoderForMethod(method) != nullptr;
}

}  // namespace cab
