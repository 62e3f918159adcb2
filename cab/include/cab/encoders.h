// The encoders behind the writer, one per compression method, chosen by a
// folder's compression settings.
#pragma once

#include <memory>
#include <string>

#include "cab/block_encoder.h"
#include "cab/decoders.h"

namespace cab {

struct CompressionChoice {
  CompressionMethod method = CompressionMethod::Mszip;
  int windowBits = 0;           // Quantum 10..21, LZX 15..21; else unused
  int level = 0;                // 0: the method's default, else 1 (fastest) .. 9 (best)
  bool callTranslation = true;  // LZX only: the x86 call translation
};

// The encoder for a choice, or nullptr with the reason in `error` (a method
// or window the writer cannot make). MSZIP compresses its frames on up to
// `threads` threads; the other methods keep to the caller's.
std::unique_ptr<BlockEncoder> CreateBlockEncoder(const CompressionChoice& choice, unsigned threads,
                                                 std::string& error);

}  // namespace cab
