#include "platform/posix/private_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace pellumbra {

namespace {

std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

PrivateFolder OpenPrivateFolder() {
  std::string path;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/') {
    path = WithoutTrailingSlashes(runtime) + "/pellumbra-setup";
  } else {
    const char* tmp = std::getenv("TMPDIR");
    path = WithoutTrailingSlashes(tmp && *tmp ? tmp : "/tmp") + "/pellumbra-setup-" +
           std::to_string(::geteuid());
  }
  PrivateFolder folder{PrivateFolderState::Missing, path + "/"};
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return folder;
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return folder;
  const bool own = S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
  folder.state = own ? PrivateFolderState::Ready : PrivateFolderState::Unsafe;
  return folder;
}

}  // namespace pellumbra
