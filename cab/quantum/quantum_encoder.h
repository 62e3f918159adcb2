// The Quantum encoder of the cabinet writer.
#pragma once

#include <memory>
#include <string>

#include "cab/block_encoder.h"
#include "cab/encoders.h"

namespace cab {

// An encoder for a window of 2^choice.windowBits bytes (10..21). Levels run
// from 1 (fastest) to 7 (best), the range the folder type word records;
// 8 and 9 are 7, and 0 is the default. nullptr, with the reason in `error`,
// for a window or level out of range.
std::unique_ptr<BlockEncoder> CreateQuantumEncoder(const CompressionChoice& choice,
                                                   std::string& error);

}  // namespace cab
