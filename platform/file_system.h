// Files and processes with the semantics the core relies on. Paths use the
// platform's separator; on POSIX a backslash counts as a separator too, so
// names built the Windows way (cabinet names, "folder\name") work unchanged.
// Failures carry system error numbers (2 = file not found, 5 = access
// denied, ...), the same numbers on every platform.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pellumbra {

constexpr uint32_t kErrorFileNotFound = 2;
constexpr uint32_t kErrorPathNotFound = 3;
constexpr uint32_t kErrorAccessDenied = 5;
constexpr uint32_t kErrorSharingViolation = 32;
constexpr uint32_t kErrorDiskFull = 112;
constexpr uint32_t kErrorFileNameTooLong = 206;  // a file name or command line too long

enum class SeekOrigin { Start = 0, Current = 1, End = 2 };

// A local date and time, as MS-DOS dates and times in cabinets record them.
struct LocalDateTime {
  int year, month, day, hour, minute, second;
};

class File {
 public:
  virtual ~File() = default;  // closes the file
  // False on failure (error() tells why); done = bytes transferred.
  virtual bool Read(void* buffer, uint32_t size, uint32_t& done) = 0;
  virtual bool Write(const void* buffer, uint32_t size, uint32_t& done) = 0;
  // New position from the start, or -1.
  virtual int64_t Seek(int64_t distance, SeekOrigin origin) = 0;
  // Size in bytes, or -1.
  virtual int64_t Size() = 0;
  // Sets creation and last-write time from a local time (taken as the
  // platform's local time zone); false when the platform refuses.
  virtual bool SetCreationAndWriteTime(const LocalDateTime& time) = 0;
  // System error number of the last failed call on this file.
  virtual uint32_t error() const = 0;
};

enum class OpenMode {
  // The create modes make a new file and never follow a link: any entry of
  // that name (deleted first by the callers) makes them fail.
  CreateReadWrite,     // not shared
  CreateWrite,         // write only
  ExistingRead,        // existing files only; not shared with other openers
  ExistingReadShared,  // existing files only; others may read and write
  ExistingReadWrite,   // existing files only, not through a link; others may read
};

// Writing a file below a destination folder without touching anything
// outside it: no part of the path below the folder may be a link (which
// could lead anywhere), the bytes go to a new file under a temporary name
// beside the final one, and only a complete file takes the final name. A
// file that fails half-way leaves nothing behind, and the file it was to
// replace stays as it was.
enum class StagingResult {
  Done,
  LinkInPath,         // a link stands where a folder or the file would be
  WouldReplaceInput,  // the name is that of a file being read
  OtherLetterCase,    // a file stands at the name in another letter case
  Failed,             // the system refused; File::error() or the error out tells why
};

class StagedFile : public File {
 public:
  // Gives the file its name, replacing the file there, a read-only one too;
  // refused when a link stands there or when that file is one of inputs
  // (files being read, however they are named). Unless Done the file is
  // removed. Dropped without a commit, the file is removed too.
  virtual StagingResult Commit(const std::vector<std::string>& inputs) = 0;
  // The file is to end read-only (on POSIX: no write permission for
  // anyone), from its commit on.
  virtual void MarkReadOnly() = 0;
};

class Process {
 public:
  virtual ~Process() = default;  // closes the handles; never ends the process
  // Blocks until the process has ended, without a time limit.
  virtual void Wait() = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  virtual char PreferredSeparator() const = 0;
  // The user's temporary folder as the system reports it (with or without a
  // trailing separator), a folder no other user can write to; empty when the
  // system cannot report one.
  virtual std::string TemporaryPath() = 0;

  // Results are those of the system calls; callers that ignore them may.
  // Attributes are changed on files only, never through a link.
  virtual bool SetNormalAttributes(const std::string& path) = 0;
  virtual bool SetReadOnly(const std::string& path) = 0;
  virtual bool Delete(const std::string& path) = 0;
  virtual bool Exists(const std::string& path) = 0;

  // nullptr on failure, with the system error number in error.
  virtual std::unique_ptr<File> Open(const std::string& path, OpenMode mode, uint32_t& error) = 0;

  // Starts a file for name (relative; '/' and '\\' separate its folders,
  // which makeFolders creates where they are missing) below folder (empty:
  // the current folder). nullptr with the reason in result, and for Failed
  // the system error number in error. The caller has refused names that
  // climb out (absolute ones, "..").
  virtual std::unique_ptr<StagedFile> StageFile(const std::string& folder, const std::string& name,
                                                bool makeFolders, StagingResult& result,
                                                uint32_t& error) = 0;

  // Starts a program from a command line whose first (quoted) token names it;
  // no inherited handles, the caller's environment and current folder.
  virtual std::unique_ptr<Process> StartProcess(const std::string& commandLine,
                                                uint32_t& error) = 0;
};

}  // namespace pellumbra
