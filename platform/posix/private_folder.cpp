#include "platform/posix/private_folder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "platform/file_system.h"
#include "platform/posix/error_codes.h"

namespace pellumbra {

namespace {

std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home == '/')
    return WithoutTrailingSlashes(home);
  const passwd* entry = ::getpwuid(::geteuid());
  return entry && entry->pw_dir && *entry->pw_dir == '/' ? WithoutTrailingSlashes(entry->pw_dir)
                                                         : std::string();
}

bool IsOwnClosedFolder(const struct stat& st) {
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

// The fresh folder for a per-user name that another user has taken, made
// on the first call for that name and the same on every later one.
PrivateFolder FreshFolderFor(const std::string& taken) {
  static std::mutex mutex;
  static std::string takenName, fresh;
  std::lock_guard<std::mutex> lock(mutex);
  struct stat st;
  if (takenName != taken || ::lstat(fresh.c_str(), &st) != 0 || !IsOwnClosedFolder(st)) {
    std::string pattern = taken + ".XXXXXX";
    if (!::mkdtemp(pattern.data()))
      return {PrivateFolderState::Missing, taken + "/", "", SystemErrorFromErrno(errno)};
    takenName = taken;
    fresh = pattern;
  }
  const std::string home = HomeFolder();
  if (home.empty()) return {PrivateFolderState::Missing, taken + "/", "", kErrorAccessDenied};
  return {PrivateFolderState::Ready, fresh + "/", home + "/.pellumbra-setup.lock"};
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
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
    return {PrivateFolderState::Missing, path + "/", "", SystemErrorFromErrno(errno)};
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0)
    return {PrivateFolderState::Missing, path + "/", "", SystemErrorFromErrno(errno)};
  if (st.st_uid != ::geteuid()) return FreshFolderFor(path);
  if (!IsOwnClosedFolder(st))
    return {PrivateFolderState::Unsafe, path + "/", "", kErrorAccessDenied};
  return {PrivateFolderState::Ready, path + "/", path + "/setup.lock"};
}

}  // namespace pellumbra
