// One zlib stream runs through the whole folder, so every frame is
// compressed with the frames before it as history, exactly the 32 KiB that
// the decoder keeps from block to block. A sync flush ends each frame's
// Deflate blocks on a byte boundary without closing the stream; the data
// block then ends with an empty final block of fixed codes, which the
// decoder needs and zlib never sees. Matches never reach farther back than
// zlib's 32 KiB window, so they stay inside the decoder's history.
#include "cab/mszip_encoder.h"

#include <zlib.h>

#include <cstring>

#include "cab/decoders.h"

namespace cab {

namespace {

// "CK" and, after the Deflate blocks, the final block: bit 1 (final), bits
// 01 (fixed codes), then the end-of-block code 0000000, in two bytes.
constexpr uint8_t kSignature[] = {'C', 'K'};
constexpr uint8_t kEmptyFinalBlock[] = {0x03, 0x00};

// The reader takes at most 32768 + 12 bytes per MSZIP data block.
constexpr size_t kMaxBlockData = kCabFrameSize + 12;
// A frame as one final stored Deflate block: a header byte, LEN and NLEN.
constexpr size_t kStoredBlockHeader = 5;

constexpr int kDefaultLevel = 6;

class MszipEncoder : public BlockEncoder {
 public:
  ~MszipEncoder() override {
    if (started_) deflateEnd(&stream_);
  }

  bool Start(int level, std::string& error) {
    if (deflateInit2(&stream_, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      error = "zlib cannot start a Deflate stream";
      return false;
    }
    started_ = true;
    return true;
  }

  uint16_t TypeWord() const override { return kMethodMszip; }

  bool Encode(const uint8_t* frame, uint32_t size, bool, std::vector<EncodedBlock>& blocks,
              std::string& error) override {
    // deflateBound covers one stream's end; a sync flush adds its empty
    // stored block on top.
    buffer_.resize(sizeof kSignature + deflateBound(&stream_, size) + 16);
    std::memcpy(buffer_.data(), kSignature, sizeof kSignature);
    stream_.next_in = const_cast<Bytef*>(frame);
    stream_.avail_in = size;
    size_t used = sizeof kSignature;
    do {  // a full buffer may leave part of the flush pending
      if (used == buffer_.size()) buffer_.resize(buffer_.size() * 2);
      stream_.next_out = buffer_.data() + used;
      stream_.avail_out = static_cast<uInt>(buffer_.size() - used);
      if (deflate(&stream_, Z_SYNC_FLUSH) != Z_OK) {
        error = "zlib failed to compress a frame";
        return false;
      }
      used = buffer_.size() - stream_.avail_out;
    } while (stream_.avail_out == 0);
    EncodedBlock block{{}, size};
    if (used + sizeof kEmptyFinalBlock <= kMaxBlockData &&
        used + sizeof kEmptyFinalBlock < sizeof kSignature + kStoredBlockHeader + size) {
      block.data.assign(buffer_.begin(), buffer_.begin() + static_cast<ptrdiff_t>(used));
      block.data.insert(block.data.end(), std::begin(kEmptyFinalBlock), std::end(kEmptyFinalBlock));
    } else {
      // Incompressible: the frame as it is. zlib's history is the same
      // frame, so the stream goes on as if its own bytes had been kept.
      block.data.reserve(sizeof kSignature + kStoredBlockHeader + size);
      block.data.assign(std::begin(kSignature), std::end(kSignature));
      uint16_t length = static_cast<uint16_t>(size);
      uint16_t complement = static_cast<uint16_t>(~length);
      block.data.push_back(0x01);  // final, stored
      block.data.push_back(static_cast<uint8_t>(length));
      block.data.push_back(static_cast<uint8_t>(length >> 8));
      block.data.push_back(static_cast<uint8_t>(complement));
      block.data.push_back(static_cast<uint8_t>(complement >> 8));
      block.data.insert(block.data.end(), frame, frame + size);
    }
    blocks.push_back(std::move(block));
    return true;
  }

 private:
  z_stream stream_{};
  bool started_ = false;
  std::vector<uint8_t> buffer_;
};

}  // namespace

std::unique_ptr<BlockEncoder> CreateMszipEncoder(const CompressionChoice& choice,
                                                 std::string& error) {
  if (choice.level < 0 || choice.level > 9) {
    error = "the MSZIP level must be 1 to 9";
    return nullptr;
  }
  auto encoder = std::make_unique<MszipEncoder>();
  if (!encoder->Start(choice.level == 0 ? kDefaultLevel : choice.level, error)) return nullptr;
  return encoder;
}

}  // namespace cab
