// The MSZIP encoder, on zlib's raw Deflate: each data block is "CK" and a
// Deflate stream of one frame that ends in a final block. With more than
// one thread, frames are compressed at once, a few per thread in flight.
#pragma once

#include <memory>
#include <string>

#include "cab/block_encoder.h"
#include "cab/encoders.h"

namespace cab {

// nullptr with the reason in error when the level is out of range or zlib
// cannot start.
std::unique_ptr<BlockEncoder> CreateMszipEncoder(const CompressionChoice& choice, unsigned threads,
                                                 std::string& error);

}  // namespace cab
