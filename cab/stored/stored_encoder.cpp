/*
 * Copies each frame unchanged into one data block, so its stored and uncompressed sizes are equal.
 */
#include "cab/stored/stored_encoder.h"

#include "cab/decoders.h"

namespace cab {

namespace {

class StoredEncoder : public BlockEncoder {
 public:
  uint16_t TypeWord() const override { return MethodBits(CompressionMethod::Stored); }

  Status Encode(const uint8_t* frame, uint32_t size, bool,
                std::vector<EncodedBlock>& blocks) override {
    // Nothing is held back between calls, so the last-frame flag needs no handling.
    blocks.push_back({std::vector<uint8_t>(frame, frame + size), size});
    return Status();
  }
};

}  // namespace

std::unique_ptr<BlockEncoder> CreateStoredEncoder() { return std::make_unique<StoredEncoder>(); }

}  // namespace cab
