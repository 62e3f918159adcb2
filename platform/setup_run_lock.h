// One setup at a time per user: two runs would share the fixed file names
// of the temporary folder, and one could remove the package that the other
// is handing to the App Manager. A named mutex on Windows, a lock on a file
// in the user's own temporary folder on POSIX.
#pragma once

#include <cstdint>
#include <string>

namespace pellumbra {

enum class SetupRunClaim {
  Held,              // this run is the only one
  HeldByAnotherRun,  // another setup of the user is running
  NoPrivateFolder,   // no temporary folder of the user's own can be had
};

class SetupRunLock {
 public:
  SetupRunLock();   // tries to take the lock
  ~SetupRunLock();  // releases it
  SetupRunLock(const SetupRunLock&) = delete;
  SetupRunLock& operator=(const SetupRunLock&) = delete;

  SetupRunClaim claim() const { return claim_; }
  // For NoPrivateFolder: the folder that cannot be had, and the system error
  // number of the failure.
  const std::string& folder() const { return folder_; }
  uint32_t error() const { return error_; }

 private:
  SetupRunClaim claim_ = SetupRunClaim::Held;
  std::string folder_;
  uint32_t error_ = 0;
  intptr_t handle_ = -1;
};

}  // namespace pellumbra
