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

bool FolderCompression::Push(const uint8_t* frame, uint32_t size, bool last, std::string& error) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return waiting_.size() < maxWaiting_ || !error_.empty(); });
  if (!error_.empty()) {
    error = error_;
    return false;
  }
  waiting_.push_back({std::vector<uint8_t>(frame, frame + size), last});
  closed_ = last;
  lock.unlock();
  changed_.notify_all();
  return true;
}

void FolderCompression::Close() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
  }
  changed_.notify_all();
}

bool FolderCompression::Take(std::vector<EncodedBlock>& blocks, bool wait, bool& complete,
                             std::string& error) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (wait) changed_.wait(lock, [this] { return finished_ || !error_.empty(); });
  if (!error_.empty()) {
    error = error_;
    return false;
  }
  for (EncodedBlock& block : made_) blocks.push_back(std::move(block));
  made_.clear();
  complete = finished_;
  return true;
}

void FolderCompression::Run() {
  std::vector<EncodedBlock> blocks;
  std::string error;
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
    bool ok = encoder_->Encode(frame.bytes.data(), static_cast<uint32_t>(frame.bytes.size()),
                               frame.last, blocks, error);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!ok) {
        error_ = error.empty() ? "the encoder failed" : error;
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
