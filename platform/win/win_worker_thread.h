// A worker thread with a system handle, so a modal loop can wait on it and on
// its own messages at once.
#pragma once

#include <functional>

#include "platform/user_interface.h"

namespace pellumbra {

class WinWorkerThread : public WorkerThread {
 public:
  ~WinWorkerThread() override;  // waits for the body's end
  bool Start(std::function<int()> body) override;
  bool HasEnded() const override;
  int ExitCode() const override { return exitCode_; }
  // The thread's handle (a HANDLE), or nullptr before Start.
  void* handle() const { return handle_; }

 private:
  static unsigned long __stdcall Run(void* self);

  std::function<int()> body_;
  void* handle_ = nullptr;
  int exitCode_ = 0;
};

}  // namespace pellumbra
