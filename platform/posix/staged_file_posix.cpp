/*
 * Writes a file under a temporary name in its destination folder and renames it to its final name
 * on Commit. StageFile walks the relative name one folder at a time, holding an open descriptor
 * for the current folder and refusing a symbolic link at each step below the starting folder. The
 * last folder's descriptor and the new file's then pass to a PosixStagedFile. If that object is
 * destroyed without a successful Commit, it removes the temporary file, so an older file of the
 * final name stays as it was.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/posix/error_codes.h"
#include "platform/posix/folder_match.h"
#include "platform/posix/posix_file.h"
#include "platform/staged_file.h"

namespace pellumbra {
namespace {

// The entry of the folder named name, or else one whose name differs only in
// letter case; name itself when there is neither.
std::string EntryName(int folder, const std::string& name) {
  struct stat st;
  // An exact match wins, so the folder is searched only when the name as given cannot be found.
  if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return name;
  // fdopendir takes over the descriptor it is given, so a duplicate is passed and the caller's
  // stays open.
  int copy = ::dup(folder);
  DIR* dir = copy < 0 ? nullptr : ::fdopendir(copy);
  if (!dir && copy >= 0) ::close(copy);
  return MatchInFolder(dir, name);
}

// Splits at either kind of slash and drops empty parts and ".", so "a\b//./c" gives a, b and c,
// and a name of slashes alone gives an empty list.
std::vector<std::string> Parts(const std::string& name) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string::npos) end = name.size();
    std::string part = name.substr(start, end - start);
    if (!part.empty() && part != ".") parts.push_back(part);
    start = end + 1;
  }
  return parts;
}

class PosixStagedFile : public StagedPlatformFile<PosixFile> {
 public:
  PosixStagedFile(int folder, std::string temporaryName, std::string finalName, int fd)
      : StagedPlatformFile(fd),
        folder_(folder),
        temporaryName_(std::move(temporaryName)),
        finalName_(std::move(finalName)) {}
  ~PosixStagedFile() override {
    if (!committed_) ::unlinkat(folder_, temporaryName_.c_str(), 0);
    ::close(folder_);
  }

  StagingResult Commit(const std::vector<std::string>& inputs) override {
    struct stat target;
    if (::fstatat(folder_, finalName_.c_str(), &target, AT_SYMLINK_NOFOLLOW) == 0) {
      if (S_ISLNK(target.st_mode)) return StagingResult::LinkInPath;
      // Device and inode numbers identify the file itself, so an input is recognised even when its
      // path differs from the target's, as through a hard link.
      for (const std::string& input : inputs) {
        struct stat st;
        if (::stat(input.c_str(), &st) == 0 && st.st_dev == target.st_dev &&
            st.st_ino == target.st_ino)
          return StagingResult::WouldReplaceInput;
      }
    }
    if (::renameat(folder_, temporaryName_.c_str(), folder_, finalName_.c_str()) != 0) {
      error_ = SystemErrorFromErrno(errno);
      return StagingResult::Failed;
    }
    committed_ = true;
    return StagingResult::Done;
  }

 private:
  int folder_;
  std::string temporaryName_, finalName_;
  bool committed_ = false;
};

}  // namespace

std::unique_ptr<StagedFile> StageFile(const std::string& folder, const std::string& name,
                                      bool makeFolders, StagingResult& result, uint32_t& error) {
  std::string path = folder;
  for (char& c : path)
    if (c == '\\') c = '/';
  // The destination itself is the caller's choice and may well be a link.
  int current = ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The errno passed as number is read before the call, so the close in here cannot change the
  // error that is reported.
  auto fail = [&](StagingResult why, int number) -> std::unique_ptr<StagedFile> {
    if (current >= 0) ::close(current);
    result = why;
    error = why == StagingResult::Failed ? SystemErrorFromErrno(number) : 0;
    return nullptr;
  };
  if (current < 0) return fail(StagingResult::Failed, errno);
  std::vector<std::string> parts = Parts(name);
  if (parts.empty()) return fail(StagingResult::Failed, EISDIR);

  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::string part = EntryName(current, parts[i]);
    int next = ::openat(current, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0 && errno == ENOENT && makeFolders) {
      // EEXIST is accepted because another process may have made the folder since the openat
      // above; the second openat decides whether it is usable.
      if (::mkdirat(current, part.c_str(), 0777) != 0 && errno != EEXIST)
        return fail(StagingResult::Failed, errno);
      next = ::openat(current, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (next < 0) {
      const int cause = errno;
      struct stat st;
      // O_NOFOLLOW makes openat fail on a link, but the error number alone does not tell a link
      // from a plain file, so the entry itself is looked at.
      if (::fstatat(current, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        return fail(StagingResult::LinkInPath, 0);
      return fail(StagingResult::Failed, cause);
    }
    ::close(current);
    current = next;
  }

  const std::string leaf = EntryName(current, parts.back());
  struct stat st;
  if (::fstatat(current, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(st.st_mode)) return fail(StagingResult::LinkInPath, 0);
    if (S_ISDIR(st.st_mode)) return fail(StagingResult::Failed, EISDIR);
  }
  static std::atomic<unsigned> made{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string temporary =
        ".staged-" + std::to_string(::getpid()) + "-" + std::to_string(made++);
    // O_EXCL makes the creation fail if the name is taken, and the next attempt then uses the next
    // counter value.
    int fd = ::openat(current, temporary.c_str(),
                      O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      result = StagingResult::Done;
      error = 0;
      return std::make_unique<PosixStagedFile>(current, temporary, leaf, fd);
    }
    if (errno != EEXIST) return fail(StagingResult::Failed, errno);
  }
  return fail(StagingResult::Failed, EEXIST);
}

}  // namespace pellumbra
