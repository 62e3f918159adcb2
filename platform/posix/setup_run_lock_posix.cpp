#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/posix/private_folder.h"
#include "platform/setup_run_lock.h"

namespace pellumbra {

// The lock file stays in place between runs: removing it while another run
// holds it would let a third run lock a new file of the same name.
SetupRunLock::SetupRunLock() {
  PrivateFolder folder = OpenPrivateFolder();
  if (folder.state == PrivateFolderState::Unsafe) {
    claim_ = SetupRunClaim::FolderUnsafe;
    folder_ = folder.path;
    return;
  }
  // Without a temporary folder the run's files go to the current folder,
  // which the user chose; there is nothing of the user's to lock then.
  if (folder.state == PrivateFolderState::Missing) return;
  const std::string path = folder.path + "setup.lock";
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    claim_ = SetupRunClaim::FolderUnsafe;
    folder_ = folder.path;
    return;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    claim_ = SetupRunClaim::HeldByAnotherRun;
    return;
  }
  handle_ = fd;
}

SetupRunLock::~SetupRunLock() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

}  // namespace pellumbra
