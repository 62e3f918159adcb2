#include "tools/cabtool/progress_meter.h"

#include <chrono>
#include <cstdio>

namespace cabtool {

ProgressMeter::ProgressMeter(const std::atomic<uint64_t>& done, uint64_t total)
    : done_(done), total_(total), thread_([this] { Run(); }) {}

ProgressMeter::~ProgressMeter() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void ProgressMeter::Run() {
  using namespace std::chrono_literals;
  std::unique_lock<std::mutex> lock(mutex_);
  if (wake_.wait_for(lock, 1s, [this] { return stop_; })) return;
  do {
    uint64_t done = done_.load(std::memory_order_relaxed);
    double percent = total_ ? 100.0 * static_cast<double>(done) / static_cast<double>(total_) : 0;
    std::fprintf(stderr, "\rcabtool: %3.0f%%  %.1f of %.1f MiB", percent,
                 static_cast<double>(done) / (1 << 20), static_cast<double>(total_) / (1 << 20));
    std::fflush(stderr);
  } while (!wake_.wait_for(lock, 250ms, [this] { return stop_; }));
  // Clears the line for what follows.
  std::fprintf(stderr, "\r%60s\r", "");
  std::fflush(stderr);
}

}  // namespace cabtool
