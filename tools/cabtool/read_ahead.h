// The members' files of `create` read ahead, in order, on a thread of its
// own, so that the writer's thread only hands their bytes on to the
// compressors instead of waiting for every open and read. The bytes read and
// not yet taken are bounded, and so is the memory.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/cabtool/input_files.h"

namespace cabtool {

// What create says when a member's file cannot be opened, or read, with the
// system's reason for the errno value given: the same whether the file is
// read ahead or not.
std::string CannotOpenText(const InputFile& file, int error);
std::string CannotReadText(int error);

class ReadAhead {
 public:
  // Starts reading the files at once; each is read up to its size as the
  // walk found it.
  explicit ReadAhead(const std::vector<InputFile>& files);
  // Stops the thread; what it read and was not taken is dropped.
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // Goes on to file `index` (the files are taken in order, none twice),
  // once it is open; false with the reason when it cannot be opened.
  bool Open(size_t index, std::string& error);
  // The next bytes of the file opened: at most count into buffer, got = 0
  // where it ended (before its size, if it shrank). False with the reason
  // when it cannot be read.
  bool Read(uint8_t* buffer, uint32_t count, uint32_t& got, std::string& reason);

 private:
  struct Chunk {
    size_t file;
    std::vector<uint8_t> bytes;
    bool last;          // the file's last chunk: nothing follows it
    std::string error;  // set: the file failed here, and the reading ends
    bool openFailed;
  };
  void Run();
  // Hands over the chunks of one file; false where the reading ends (the
  // file failed, or the reader is stopped).
  bool ReadFile(size_t index);
  // Waits for the next chunk and makes it the current one; false once the
  // reading has ended and nothing waits.
  bool Next();
  // On the reading thread: hands a chunk over, waiting for room. False once
  // stopped.
  bool Hand(Chunk chunk);

  const std::vector<InputFile>& files_;
  Chunk current_{0, {}, true, {}, false};
  size_t taken_ = 0;  // of current_'s bytes
  std::mutex mutex_;
  std::condition_variable changed_;
  // Under the mutex:
  std::deque<Chunk> waiting_;
  size_t waitingBytes_ = 0;
  bool stopping_ = false;
  bool ended_ = false;  // the reading thread handed over its last chunk
  std::thread thread_;  // last: it starts once the rest is ready
};

}  // namespace cabtool
