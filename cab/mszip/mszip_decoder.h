// The MSZIP decoder: one cabinet data block ("CK" and a Deflate stream) into
// at most 32768 bytes. The caller's output buffer is the history window, so
// it must pass the same buffer for every block of a folder.
#pragma once

#include <cstdint>

#include "cab/cab_callbacks.h"
#include "cab/decoder.h"

namespace cab {

// maxBlockSize 0 or above 32768 becomes 32768; minInputSize = maxBlockSize + 12.
// handle == nullptr asks only for the sizes.
DecoderResult MszipCreate(uint32_t* maxBlockSize, CabAllocate allocate, CabRelease release,
                          uint32_t* minInputSize, DecoderHandle* handle);
// outputSize: in, the room in output; out, the bytes written (only on success).
DecoderResult MszipDecompress(DecoderHandle handle, const uint8_t* input, uint32_t inputSize,
                              uint8_t* output, uint32_t* outputSize);
DecoderResult MszipReset(DecoderHandle handle);
DecoderResult MszipDestroy(DecoderHandle handle);

}  // namespace cab
