// A fixed set of threads that run tasks in the order given. Each task is
// told which thread runs it, so that it can use that thread's own state (a
// compressor's stream, say) without locks.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace cab {

class WorkerPool {
 public:
  using Task = std::function<void(size_t worker)>;

  explicit WorkerPool(size_t threads);
  // Runs the tasks still queued, then ends the threads.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  size_t Size() const { return threads_.size(); }
  void Submit(Task task);

 private:
  void Run(size_t worker);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Task> tasks_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace cab
