// What every decoder operation returns; each decoder (mszip.h, quantum.h,
// lzx.h) offers create (with a size-query form), decompress, reset and
// destroy in the same shapes.
#pragma once

#include <cstdint>

namespace cab {

enum DecoderResult : int {
  DECODER_OK = 0,
  DECODER_NO_MEMORY = 1,
  DECODER_BAD_HANDLE = 2,
  DECODER_TOO_LARGE = 3,
  DECODER_DATA_ERROR = 4,
  DECODER_BAD_WINDOW = 5,
};

// An opaque decoder handle, made by a create and ended by a destroy.
using DecoderHandle = void*;

// The two configuration words of Quantum (window bits, processor kind) and
// LZX (window size in bytes, an unused word).
struct DecoderConfig {
  uint32_t first;
  uint32_t second;
};

}  // namespace cab
