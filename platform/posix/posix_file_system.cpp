#include "platform/posix/posix_file_system.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "platform/posix/error_codes.h"
#include "platform/posix/folder_match.h"
#include "platform/posix/posix_file.h"
#include "platform/posix/private_folder.h"
#include "platform/staged_file.h"

extern char** environ;

namespace pellumbra {
namespace {

class PosixProcess : public Process {
 public:
  explicit PosixProcess(pid_t pid) : pid_(pid) {}
  ~PosixProcess() override {
    if (!waited_) {
      // Reap it later without blocking the caller: the process keeps running.
      ::waitpid(pid_, nullptr, WNOHANG);
    }
  }
  void Wait() override {
    int status;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    waited_ = true;
  }

 private:
  pid_t pid_;
  bool waited_ = false;
};

}  // namespace

std::string PosixPath(const std::string& path) {
  std::string out = path;
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

std::string ResolveLetterCase(const std::string& path) {
  std::string posix = PosixPath(path);
  struct stat st;
  if (::lstat(posix.c_str(), &st) == 0) return posix;
  std::string resolved;
  size_t start = 0;
  if (!posix.empty() && posix[0] == '/') {
    resolved = "/";
    start = 1;
  }
  bool missing = false;  // below a missing folder nothing can match
  while (start <= posix.size()) {
    size_t end = posix.find('/', start);
    if (end == std::string::npos) end = posix.size();
    std::string part = posix.substr(start, end - start);
    if (!part.empty() && part != "." && part != "..") {
      std::string candidate = resolved + part;
      if (!missing && ::lstat(candidate.c_str(), &st) != 0) {
        const int folder =
            ::open(resolved.empty() ? "." : resolved.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        candidate = resolved + (folder < 0 ? part : MatchInFolder(folder, part));
        if (folder >= 0) ::close(folder);
        missing = ::lstat(candidate.c_str(), &st) != 0;
      }
      resolved = candidate;
    } else {
      resolved += part;
    }
    if (end < posix.size()) resolved += '/';
    start = end + 1;
  }
  return resolved;
}

std::string PosixFileSystem::TemporaryPath() {
  PrivateFolder folder = OpenPrivateFolder();
  return folder.state == PrivateFolderState::Ready ? folder.path : std::string();
}

namespace {

// Attributes are only ever changed on a plain file of the user's with no
// other name: a link's target, or a file that is linked to from elsewhere,
// may lie anywhere and belong to anyone.
bool ChangeMode(const std::string& path, mode_t add, mode_t remove) {
  struct stat st;
  std::string p = ResolveLetterCase(path);
  if (::lstat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 ||
      st.st_uid != ::geteuid())
    return false;
  return ::chmod(p.c_str(), ((st.st_mode & 07777) | add) & ~remove) == 0;
}

}  // namespace

bool PosixFileSystem::SetNormalAttributes(const std::string& path) {
  return ChangeMode(path, S_IWUSR, 0);
}

bool PosixFileSystem::SetReadOnly(const std::string& path) {
  return ChangeMode(path, 0, S_IWUSR | S_IWGRP | S_IWOTH);
}

bool PosixFileSystem::Delete(const std::string& path) {
  return ::unlink(ResolveLetterCase(path).c_str()) == 0;
}

bool PosixFileSystem::Exists(const std::string& path) {
  return ::access(ResolveLetterCase(path).c_str(), F_OK) == 0;
}

std::unique_ptr<File> PosixFileSystem::Open(const std::string& path, OpenMode mode,
                                            uint32_t& error) {
  int flags = O_CLOEXEC;
  int lock = LOCK_EX;
  switch (mode) {
    // A new file only: whatever stands at the name (a link, a file someone
    // else made) was to be deleted first and makes the creation fail.
    case OpenMode::CreateReadWrite:
      flags |= O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW;
      break;
    case OpenMode::CreateWrite:
      flags |= O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW;
      break;
    case OpenMode::ExistingRead:
      flags |= O_RDONLY;
      break;
    case OpenMode::ExistingReadShared:
      flags |= O_RDONLY;
      lock = LOCK_SH;
      break;
    case OpenMode::ExistingReadWrite:
      flags |= O_RDWR | O_NOFOLLOW;
      break;
  }
  // As on Windows, an existing file of that name in another letter case is
  // the one opened (or, not deleted first, the one that blocks a creation).
  int fd = ::open(ResolveLetterCase(path).c_str(), flags, 0644);
  if (fd < 0) {
    error = SystemErrorFromErrno(errno);
    return nullptr;
  }
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    error = kErrorAccessDenied;
    return nullptr;
  }
  if (::flock(fd, lock | LOCK_NB) != 0) {
    ::close(fd);
    error = kErrorSharingViolation;
    return nullptr;
  }
  error = 0;
  return std::make_unique<PosixFile>(fd);
}

std::vector<std::string> SplitCommandLine(const std::string& commandLine) {
  std::vector<std::string> args;
  std::string current;
  bool inQuotes = false, inToken = false;
  for (size_t i = 0; i < commandLine.size(); ++i) {
    char c = commandLine[i];
    if (c == '\\' && i + 1 < commandLine.size() && commandLine[i + 1] == '"') {
      current += '"';
      inToken = true;
      ++i;
    } else if (c == '"') {
      inQuotes = !inQuotes;
      inToken = true;
    } else if ((c == ' ' || c == '\t') && !inQuotes) {
      if (inToken) args.push_back(current);
      current.clear();
      inToken = false;
    } else {
      current += c;
      inToken = true;
    }
  }
  if (inToken) args.push_back(current);
  return args;
}

std::unique_ptr<Process> PosixFileSystem::StartProcess(const std::string& commandLine,
                                                       uint32_t& error) {
  std::vector<std::string> args = SplitCommandLine(commandLine);
  if (args.empty()) {
    error = kErrorFileNotFound;
    return nullptr;
  }
  args[0] = PosixPath(args[0]);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  int rc = ::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
  if (rc != 0) {
    error = SystemErrorFromErrno(rc);
    return nullptr;
  }
  error = 0;
  return std::make_unique<PosixProcess>(pid);
}

std::unique_ptr<StagedFile> PosixFileSystem::StageFile(const std::string& folder,
                                                       const std::string& name, bool makeFolders,
                                                       StagingResult& result, uint32_t& error) {
  return pellumbra::StageFile(folder, name, makeFolders, result, error);
}

}  // namespace pellumbra
