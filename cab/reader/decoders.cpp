#include "cab/decoders.h"

#include "cab/lzx/lzx_decoder.h"
#include "cab/mszip/mszip_decoder.h"
#include "cab/quantum/quantum_decoder.h"

namespace cab {
namespace {

DecoderResult CreateMszip(uint32_t* maxBlockSize, const DecoderConfig*, CabAllocate allocate,
                          CabRelease release, uint32_t* minInputSize, DecoderHandle* handle,
                          const CabFileCallbacks*) {
  return MszipCreate(maxBlockSize, allocate, release, minInputSize, handle);
}

constexpr MethodDecoder kMszip{CreateMszip, MszipDecompress, MszipReset, MszipDestroy, true};
constexpr MethodDecoder kLzx{LzxCreate, LzxDecompress, LzxReset, LzxDestroy, false};
constexpr MethodDecoder kQuantum{QuantumCreate, QuantumDecompress, QuantumReset, QuantumDestroy, false};

}  // namespace

const MethodDecoder* DecoderForMethod(int method) {
  switch (method) {
    case kMethodMszip:
      return &kMszip;
    case kMethodQuantum:
      return &kQuantum;
    case kMethodLzx:
      return &kLzx;
    default:
      return nullptr;
  }
}

DecoderConfig DecoderConfigFor(int method, uint16_t typeWord, int processorKind) {
  uint32_t n = (typeWord >> 8) & 0x1F;
  switch (method) {
    case kMethodQuantum:
      return {n, static_cast<uint32_t>(processorKind)};
    case kMethodLzx:
      return {1u << n, 0};
    default:
      return {0, 0};
  }
}

bool CabMethodSupported(int method) {
  return method == kMethodStored || DecoderForMethod(method) != nullptr;
}

}  // namespace cab
