#include "tools/cabtool/read_ahead.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/cabtool/system_io.h"

namespace cabtool {

namespace {

// Enough for the frames that every compressing thread has in flight, and
// for many small files ahead.
constexpr size_t kChunkSize = 256u << 10;
constexpr size_t kMaxWaitingBytes = 4u << 20;
constexpr size_t kMaxWaitingChunks = 256;

}  // namespace

std::string CannotOpenText(const InputFile& file, int error) {
  return Utf8FromPath(file.path) + ": " + CannotReadText(error);
}

std::string CannotReadText(int error) {
  return std::string("cannot be read: ") + std::strerror(error);
}

ReadAhead::ReadAhead(const std::vector<InputFile>& files)
    : files_(files), thread_([this] { Run(); }) {}

ReadAhead::~ReadAhead() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

bool ReadAhead::Open(size_t index, std::string& error) {
  // Passes over what is left of the files before, which only a run that
  // ends anyway leaves.
  do {
    if (!Next()) {
      error = Utf8FromPath(files_[index].path) + ": cannot be read";
      return false;
    }
  } while (current_.file != index);
  if (current_.openFailed) {
    error = current_.error;
    return false;
  }
  return true;
}

bool ReadAhead::Read(uint8_t* buffer, uint32_t count, uint32_t& got, std::string& reason) {
  got = 0;
  while (taken_ == current_.bytes.size()) {
    if (!current_.error.empty()) {
      reason = current_.error;
      return false;
    }
    if (current_.last) return true;
    if (!Next()) {
      reason = "cannot be read";
      return false;
    }
  }
  got = static_cast<uint32_t>(std::min<size_t>(count, current_.bytes.size() - taken_));
  std::memcpy(buffer, current_.bytes.data() + taken_, got);
  taken_ += got;
  return true;
}

bool ReadAhead::Next() {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !waiting_.empty() || ended_; });
    if (waiting_.empty()) return false;
    current_ = std::move(waiting_.front());
    waiting_.pop_front();
    waitingBytes_ -= current_.bytes.size();
  }
  changed_.notify_all();  // room for the next chunk
  taken_ = 0;
  return true;
}

bool ReadAhead::Hand(Chunk chunk) {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] {
      return stopping_ || waiting_.empty() ||
             (waitingBytes_ + chunk.bytes.size() <= kMaxWaitingBytes &&
              waiting_.size() < kMaxWaitingChunks);
    });
    if (stopping_) return false;
    waitingBytes_ += chunk.bytes.size();
    waiting_.push_back(std::move(chunk));
  }
  changed_.notify_all();
  return true;
}

void ReadAhead::Run() {
  for (size_t i = 0; i < files_.size() && ReadFile(i); ++i) {
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
  }
  changed_.notify_all();
}

bool ReadAhead::ReadFile(size_t index) {
  const InputFile& source = files_[index];
  std::FILE* file = OpenFileUtf8(Utf8FromPath(source.path), "rb");
  if (!file) {
    Hand({index, {}, true, CannotOpenText(source, errno), true});
    return false;
  }
  for (uint64_t left = source.size;;) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(left, kChunkSize));
    Chunk chunk{index, std::vector<uint8_t>(want), false, {}, false};
    const size_t got = want == 0 ? 0 : std::fread(chunk.bytes.data(), 1, want, file);
    const int reason = errno;
    chunk.bytes.resize(got);
    left -= got;
    if (got < want && std::ferror(file)) chunk.error = CannotReadText(reason);
    // Short of its size, the file has shrunk: the writer says so.
    chunk.last = left == 0 || got < want;
    const bool failed = !chunk.error.empty(), last = chunk.last;
    if (!Hand(std::move(chunk)) || failed) {
      std::fclose(file);
      return false;
    }
    if (last) break;
  }
  std::fclose(file);
  return true;
}

}  // namespace cabtool
