#include "cab/writer/folder_compression.h"

namespace cab {

FolderCompression::FolderCompression(std::unique_ptr<BlockEncoder> encoder, size_t maxWaitingFrames)
    : encoder_(std::move(encoder)),
      maxWaiting_(maxWaitingFrames == 0 ? 1 : maxWaitingFrames),
      thread_([this] { Run(); }) {}

FolderCompression::~FolderCompression() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

Status FolderCompression::Push(const uint8_t* frame, uint32_t size, bool last) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return waiting_.size() < maxWaiting_ || !failure_.ok(); });
  if (!failure_.ok()) return failure_;
  waiting_.push_back({std::vector<uint8_t>(frame, frame + size), last});
  closed_ = last;
  lock.unlock();
  changed_.notify_all();
  return Status();
}

void FolderCompression::Close() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
  }
  changed_.notify_all();
}

Status FolderCompression::Take(std::vector<EncodedBlock>& blocks, bool wait, bool& complete) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (wait) changed_.wait(lock, [this] { return finished_ || !failure_.ok(); });
  if (!failure_.ok()) return failure_;
  for (EncodedBlock& block : made_) blocks.push_back(std::move(block));
  made_.clear();
  complete = finished_;
  return Status();
}

void FolderCompression::Run() {
  std::vector<EncodedBlock> blocks;
  for (;;) {
    Frame frame;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return stopping_ || closed_ || !waiting_.empty(); });
      if (stopping_) return;
      if (waiting_.empty()) {  // closed without a frame
        finished_ = true;
        lock.unlock();
        changed_.notify_all();
        return;
      }
      frame = std::move(waiting_.front());
      waiting_.pop_front();
    }
    changed_.notify_all();  // room for the next frame
    blocks.clear();
    Status encoded = encoder_->Encode(frame.bytes.data(), static_cast<uint32_t>(frame.bytes.size()),
                                      frame.last, blocks);
    const bool ok = encoded.ok();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!ok) {
        failure_ = std::move(encoded);
      } else {
        for (EncodedBlock& block : blocks) made_.push_back(std::move(block));
        finished_ = frame.last;
      }
    }
    changed_.notify_all();
    if (!ok || frame.last) return;
  }
}

}  // namespace cab
