// A line on standard error that shows how far a long extraction or test has
// come. It appears only after a second of work, so short runs print nothing.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace cabtool {

class ProgressMeter {
 public:
  // Shows done against total (bytes) until destroyed.
  ProgressMeter(const std::atomic<uint64_t>& done, uint64_t total);
  ~ProgressMeter();
  ProgressMeter(const ProgressMeter&) = delete;
  ProgressMeter& operator=(const ProgressMeter&) = delete;

 private:
  void Run();

  const std::atomic<uint64_t>& done_;
  uint64_t total_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace cabtool
