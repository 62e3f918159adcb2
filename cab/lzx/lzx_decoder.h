// The LZX decoder: turns the compressed bytes of one data block of an LZX
// folder into the block's uncompressed bytes. Window, trees, repeated
// offsets and the current LZX block carry over from block to block until
// LzxReset; all memory is taken at creation.
#pragma once

#include <cstdint>

#include "cab/cab_callbacks.h"
#include "cab/decoder.h"

namespace cab {

// config->first is the window size in bytes (2^15 .. 2^21); config->second
// is not used. With handle == nullptr only *minInputSize is set (a size
// query). A window size out of range gives DECODER_NO_MEMORY.
DecoderResult LzxCreate(uint32_t* maxBlockSize, const DecoderConfig* config, CabAllocate allocate,
                        CabRelease release, uint32_t* minInputSize, DecoderHandle* handle,
                        const CabFileCallbacks* files);

// Decodes exactly *outputSize bytes (at most maxBlockSize) from one data
// block. On failure *outputSize becomes 0; the handle then only takes
// LzxReset or LzxDestroy.
DecoderResult LzxDecompress(DecoderHandle handle, const uint8_t* input, uint32_t inputSize,
                            uint8_t* output, uint32_t* outputSize);

// Starts a new folder.
DecoderResult LzxReset(DecoderHandle handle);

DecoderResult LzxDestroy(DecoderHandle handle);

}  // namespace cab
