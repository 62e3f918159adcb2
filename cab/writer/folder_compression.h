// One folder's encoder on a thread of its own: the writer hands it the
// folder's frames and takes its data blocks back, in order, while it goes
// on reading the members of the folders after it. The frames it has not yet
// compressed are bounded by the number given, so its memory is too.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "cab/block_encoder.h"

namespace cab {

class FolderCompression {
 public:
  FolderCompression(std::unique_ptr<BlockEncoder> encoder, size_t maxWaitingFrames);
  // Stops the thread, dropping the frames not yet compressed.
  ~FolderCompression();
  FolderCompression(const FolderCompression&) = delete;
  FolderCompression& operator=(const FolderCompression&) = delete;

  // Hands over the next frame (`last` for the folder's last), waiting while
  // as many frames as allowed wait already. Once the encoder has failed,
  // its failure.
  Status Push(const uint8_t* frame, uint32_t size, bool last);
  // Ends a folder that had no frame at all.
  void Close();
  // Moves the data blocks made so far to `blocks`; with `wait`, once every
  // frame has its block (after the last frame or Close). `complete` says
  // whether that is so. The encoder's failure if it failed.
  Status Take(std::vector<EncodedBlock>& blocks, bool wait, bool& complete);

 private:
  struct Frame {
    std::vector<uint8_t> bytes;
    bool last;
  };
  void Run();

  std::unique_ptr<BlockEncoder> encoder_;
  const size_t maxWaiting_;
  std::mutex mutex_;
  std::condition_variable changed_;
  // Under the mutex:
  std::deque<Frame> waiting_;
  std::vector<EncodedBlock> made_;
  bool closed_ = false;    // no frame comes any more
  bool finished_ = false;  // every frame has its block
  bool stopping_ = false;
  Status failure_;      // the encoder's
  std::thread thread_;  // last: it starts once the rest is ready
};

}  // namespace cab
