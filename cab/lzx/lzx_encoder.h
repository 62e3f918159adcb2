// The LZX encoder behind the cabinet writer: each 32768-byte frame of a
// folder becomes one data block that our LZX decoder (and every major
// reader) turns back into the frame.
#pragma once

#include <memory>
#include <string>

#include "cab/block_encoder.h"
#include "cab/encoders.h"

namespace cab {

// An encoder for a window of 2^choice.windowBits bytes (15..21) at
// choice.level, translating x86 calls when choice.callTranslation is set;
// nullptr with the reason in `error` for a window out of range.
std::unique_ptr<BlockEncoder> CreateLzxEncoder(const CompressionChoice& choice, std::string& error);

}  // namespace cab
