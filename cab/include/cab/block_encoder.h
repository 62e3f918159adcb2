// The seam between the cabinet writer and its compression methods. The
// writer cuts a folder's uncompressed bytes into frames of 32768 bytes (the
// last may be shorter) and hands them to the folder's encoder in order; the
// encoder gives back one data block per frame, in frame order, each holding
// the compressed bytes of exactly that frame. An encoder may hold frames
// back (to look ahead, or to shape a block of its own format over several
// frames) and give their data blocks later, at the latest when it is told
// that the folder's last frame has come. Its memory is bounded by its
// window and its own buffers, never by the size of the folder.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "cab/status.h"

namespace cab {

constexpr uint32_t kCabFrameSize = 32768;

// The payload of one data block, for one frame of input.
struct EncodedBlock {
  std::vector<uint8_t> data;  // what the block's data area holds
  uint32_t uncompressedSize;  // the frame's size, 1..32768
};

class BlockEncoder {
 public:
  virtual ~BlockEncoder() = default;

  // The folder's compression type word: the method in bits 0 to 3, its
  // parameters in bits 8 to 12.
  virtual uint16_t TypeWord() const = 0;

  // Takes the next frame (1..32768 bytes; only the last of a folder may be
  // shorter than 32768) and appends to `blocks` every data block now
  // complete. With `last`, every frame taken so far has its block once the
  // call returns. A failure (CAB_ERROR_ENCODER, with the reason) leaves the
  // encoder unusable.
  virtual Status Encode(const uint8_t* frame, uint32_t size, bool last,
                        std::vector<EncodedBlock>& blocks) = 0;
};

}  // namespace cab
