// A worker thread on the C++ standard library's threads.
#pragma once

#include <atomic>
#include <thread>

#include "platform/user_interface.h"

namespace pellumbra {

class StdWorkerThread : public WorkerThread {
 public:
  ~StdWorkerThread() override {
    if (thread_.joinable()) thread_.join();
  }
  bool Start(std::function<int()> body) override {
    try {
      thread_ = std::thread([this, body = std::move(body)] {
        exitCode_ = body();
        ended_.store(true, std::memory_order_release);
      });
      return true;
    } catch (const std::system_error&) {
      return false;
    }
  }
  bool HasEnded() const override { return ended_.load(std::memory_order_acquire); }
  int ExitCode() const override { return exitCode_; }

 private:
  std::thread thread_;
  std::atomic<bool> ended_{false};
  int exitCode_ = 0;
};

}  // namespace pellumbra
