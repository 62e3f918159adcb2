// On one thread, one zlib stream runs through the whole folder, so every
// frame is compressed with the frames before it as history, exactly the 32
// KiB that the decoder keeps from block to block. A sync flush ends each
// frame's Deflate blocks on a byte boundary without closing the stream; the
// data block then ends with an empty final block of fixed codes, which the
// decoder needs and zlib never sees. Matches never reach farther back than
// zlib's 32 KiB window, so they stay inside the decoder's history.
//
// On several threads, each frame is a Deflate stream of its own, given the
// frame before it (the 32 KiB of input before it, as only the last frame is
// shorter) as zlib's preset dictionary: the decoder's history holds the same
// bytes, so the blocks read as before, and no frame waits for another. The
// output depends only on the input, whatever the number of threads.
#include "cab/mszip/mszip_encoder.h"

#include <zlib.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>

#include "cab/decoders.h"
#include "cab/writer/worker_pool.h"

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

// Whether a data block of this size is worth its frame: smaller than the
// frame stored, and within the reader's limit.
bool Shrinks(size_t blockSize, uint32_t frameSize) {
  return blockSize <= kMaxBlockData &&
         blockSize < sizeof kSignature + kStoredBlockHeader + frameSize;
}

// An incompressible frame as it is, in one final stored Deflate block.
void StoreFrame(const uint8_t* frame, uint32_t size, EncodedBlock& block) {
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

  uint16_t TypeWord() const override { return MethodBits(CompressionMethod::Mszip); }

  Status Encode(const uint8_t* frame, uint32_t size, bool,
                std::vector<EncodedBlock>& blocks) override {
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
      if (deflate(&stream_, Z_SYNC_FLUSH) != Z_OK)
        return Status(CAB_ERROR_ENCODER, "zlib failed to compress a frame");
      used = buffer_.size() - stream_.avail_out;
    } while (stream_.avail_out == 0);
    EncodedBlock block{{}, size};
    if (Shrinks(used + sizeof kEmptyFinalBlock, size)) {
      block.data.assign(buffer_.begin(), buffer_.begin() + static_cast<ptrdiff_t>(used));
      block.data.insert(block.data.end(), std::begin(kEmptyFinalBlock), std::end(kEmptyFinalBlock));
    } else {
      // zlib's history is the same frame, so the stream goes on as if its
      // own bytes had been kept.
      StoreFrame(frame, size, block);
    }
    blocks.push_back(std::move(block));
    return Status();
  }

 private:
  z_stream stream_{};
  bool started_ = false;
  std::vector<uint8_t> buffer_;
};

class ParallelMszipEncoder : public BlockEncoder {
 public:
  ParallelMszipEncoder(int level, unsigned threads)
      : level_(level), streams_(threads), pool_(std::make_unique<WorkerPool>(threads)) {}

  ~ParallelMszipEncoder() override {
    pool_.reset();  // no task uses a stream any more
    for (Stream& stream : streams_) {
      if (stream.started) deflateEnd(&stream.z);
    }
  }

  uint16_t TypeWord() const override { return MethodBits(CompressionMethod::Mszip); }

  Status Encode(const uint8_t* frame, uint32_t size, bool last,
                std::vector<EncodedBlock>& blocks) override {
    auto job = std::make_shared<Job>();
    job->frame.assign(frame, frame + size);
    job->previous = std::move(previous_);
    previous_ = job;
    inFlight_.push_back(job);
    pool_->Submit([this, job](size_t worker) {
      Compress(streams_[worker], *job);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        job->done = true;
      }
      finished_.notify_all();
    });
    // A few frames per thread keep every thread busy; more would only
    // hold memory.
    const size_t limit = last ? 0 : 4 * streams_.size();
    while (!inFlight_.empty()) {
      std::shared_ptr<Job> oldest = inFlight_.front();
      {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!oldest->done && inFlight_.size() <= limit) break;
        finished_.wait(lock, [&] { return oldest->done; });
      }
      if (!oldest->error.empty()) return Status(CAB_ERROR_ENCODER, oldest->error);
      blocks.push_back(std::move(oldest->block));
      inFlight_.pop_front();
    }
    return Status();
  }

 private:
  struct Stream {
    z_stream z{};
    bool started = false;
  };
  struct Job {
    std::vector<uint8_t> frame;
    // The frame before, whose bytes are this one's history; let go once
    // this frame is compressed.
    std::shared_ptr<const Job> previous;
    EncodedBlock block{{}, 0};
    std::string error;
    bool done = false;  // under the encoder's mutex
  };

  void Compress(Stream& stream, Job& job) const {
    const uint32_t size = static_cast<uint32_t>(job.frame.size());
    const uint8_t* frame = job.frame.data();
    job.block.uncompressedSize = size;
    int started = stream.started
                      ? deflateReset(&stream.z)
                      : deflateInit2(&stream.z, level_, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    if (started != Z_OK) {
      job.error = "zlib cannot start a Deflate stream";
      return;
    }
    stream.started = true;
    if (job.previous) {
      const std::vector<uint8_t>& history = job.previous->frame;
      bool taken = deflateSetDictionary(&stream.z, history.data(),
                                        static_cast<uInt>(history.size())) == Z_OK;
      job.previous.reset();
      if (!taken) {
        job.error = "zlib cannot take a frame's history";
        return;
      }
    }
    std::vector<uint8_t>& out = job.block.data;
    out.resize(sizeof kSignature + deflateBound(&stream.z, size));
    std::memcpy(out.data(), kSignature, sizeof kSignature);
    stream.z.next_in = const_cast<Bytef*>(frame);
    stream.z.avail_in = size;
    stream.z.next_out = out.data() + sizeof kSignature;
    stream.z.avail_out = static_cast<uInt>(out.size() - sizeof kSignature);
    if (deflate(&stream.z, Z_FINISH) != Z_STREAM_END) {
      job.error = "zlib failed to compress a frame";
      return;
    }
    size_t used = out.size() - stream.z.avail_out;
    if (Shrinks(used, size)) {
      out.resize(used);
    } else {
      StoreFrame(frame, size, job.block);
    }
  }

  const int level_;
  std::vector<Stream> streams_;  // one per thread of the pool
  std::shared_ptr<const Job> previous_;
  std::deque<std::shared_ptr<Job>> inFlight_;  // in frame order
  std::mutex mutex_;
  std::condition_variable finished_;
  std::unique_ptr<WorkerPool> pool_;
};

}  // namespace

std::unique_ptr<BlockEncoder> CreateMszipEncoder(const CompressionChoice& choice, unsigned threads,
                                                 std::string& error) {
  if (choice.level < 0 || choice.level > 9) {
    error = "the MSZIP level must be 1 to 9";
    return nullptr;
  }
  const int level = choice.level == 0 ? kDefaultLevel : choice.level;
  if (threads > 1) return std::make_unique<ParallelMszipEncoder>(level, threads);
  auto encoder = std::make_unique<MszipEncoder>();
  if (!encoder->Start(level, error)) return nullptr;
  return encoder;
}

}  // namespace cab
