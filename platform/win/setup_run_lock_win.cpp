#include <windows.h>

#include "platform/setup_run_lock.h"

namespace pellumbra {

// The mutex lives in the session's namespace: every run of the user at this
// desktop sees the same one.
SetupRunLock::SetupRunLock() {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, L"Local\\PellumbraSetupRun");
  if (mutex && GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    claim_ = SetupRunClaim::HeldByAnotherRun;
    return;
  }
  handle_ = reinterpret_cast<intptr_t>(mutex);
}

SetupRunLock::~SetupRunLock() {
  if (handle_ != -1 && handle_ != 0) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

}  // namespace pellumbra
