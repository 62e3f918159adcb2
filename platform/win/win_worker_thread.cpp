#include "platform/win/win_worker_thread.h"

#include <windows.h>

namespace pellumbra {

WinWorkerThread::~WinWorkerThread() {
  if (!handle_) return;
  WaitForSingleObject(handle_, INFINITE);
  CloseHandle(handle_);
}

bool WinWorkerThread::Start(std::function<int()> body) {
  if (handle_) return false;
  body_ = std::move(body);
  handle_ = CreateThread(nullptr, 0, &WinWorkerThread::Run, this, 0, nullptr);
  return handle_ != nullptr;
}

unsigned long __stdcall WinWorkerThread::Run(void* self) {
  auto* thread = static_cast<WinWorkerThread*>(self);
  thread->exitCode_ = thread->body_();
  return static_cast<unsigned long>(thread->exitCode_);
}

bool WinWorkerThread::HasEnded() const {
  // The handle's signal orders the body's writes before the reader's.
  return handle_ && WaitForSingleObject(handle_, 0) == WAIT_OBJECT_0;
}

}  // namespace pellumbra
