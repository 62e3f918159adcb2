// The Quantum decoder: arithmetic-coded LZ77 over a history window of 2^10 to
// 2^21 bytes. One call of QuantumDecompress decodes one data block; the
// window, the position and the models carry over to the next block until
// QuantumReset (next folder). All memory is obtained in QuantumCreate.
#pragma once

#include <cstdint>

#include "cab/cab_callbacks.h"
#include "cab/decoder.h"

namespace cab {

// config->first: window bits (10..21), config->second: processor word (kept,
// unused). maxBlockSize 0 or above 32768 becomes 32768; minInputSize is the
// input buffer the caller must provide. handle == nullptr makes the call a
// size query. The file callbacks are not used.
DecoderResult QuantumCreate(uint32_t* maxBlockSize, const DecoderConfig* config,
                            CabAllocate allocate, CabRelease release, uint32_t* minInputSize,
                            DecoderHandle* handle, const CabFileCallbacks* files);

// Decodes exactly *outputSize bytes from the inputSize bytes at input.
// DECODER_DATA_ERROR when the block needs a bit beyond its last byte or a
// match runs past the end of the requested output.
DecoderResult QuantumDecompress(DecoderHandle handle, const uint8_t* input, uint32_t inputSize,
                                uint8_t* output, uint32_t* outputSize);

// Position back to 0 and the models to their initial state; the window's
// bytes stay.
DecoderResult QuantumReset(DecoderHandle handle);

DecoderResult QuantumDestroy(DecoderHandle handle);

}  // namespace cab
