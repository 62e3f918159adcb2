#include "platform/posix/posix_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <mutex>

#include "platform/posix/error_codes.h"

namespace pellumbra {

PosixFile::~PosixFile() { ::close(fd_); }

bool PosixFile::Read(void* buffer, uint32_t size, uint32_t& done) {
  done = 0;
  while (done < size) {
    ssize_t n = ::read(fd_, static_cast<char*>(buffer) + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail();
    }
    if (n == 0) break;
    done += static_cast<uint32_t>(n);
  }
  return true;
}

bool PosixFile::Write(const void* buffer, uint32_t size, uint32_t& done) {
  done = 0;
  while (done < size) {
    ssize_t n = ::write(fd_, static_cast<const char*>(buffer) + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail();
    }
    done += static_cast<uint32_t>(n);
  }
  return true;
}

int64_t PosixFile::Seek(int64_t distance, SeekOrigin origin) {
  int whence = origin == SeekOrigin::Start     ? SEEK_SET
               : origin == SeekOrigin::Current ? SEEK_CUR
                                               : SEEK_END;
  off_t pos = ::lseek(fd_, distance, whence);
  if (pos < 0) Fail();
  return pos;
}

int64_t PosixFile::Size() {
  struct stat st;
  if (::fstat(fd_, &st) != 0) {
    Fail();
    return -1;
  }
  return st.st_size;
}

bool PosixFile::SetCreationAndWriteTime(const LocalDateTime& time) {
  // Creation times cannot be set here; the last-write time carries the date.
  std::tm tm{};
  tm.tm_year = time.year - 1900;
  tm.tm_mon = time.month - 1;
  tm.tm_mday = time.day;
  tm.tm_hour = time.hour;
  tm.tm_min = time.minute;
  tm.tm_sec = time.second;
  tm.tm_isdst = -1;
  std::time_t t;
  {
    // Files may be finished on several threads at once; the time zone that
    // mktime reads is process-wide state.
    static std::mutex timeZone;
    std::lock_guard<std::mutex> lock(timeZone);
    t = std::mktime(&tm);
  }
  if (t == static_cast<std::time_t>(-1)) return false;
  struct timespec times[2];
  times[0].tv_nsec = UTIME_OMIT;  // the last-access time stays
  times[0].tv_sec = 0;
  times[1].tv_sec = t;
  times[1].tv_nsec = 0;
  if (::futimens(fd_, times) != 0) return Fail();
  return true;
}

bool PosixFile::Fail() {
  error_ = SystemErrorFromErrno(errno);
  return false;
}

}  // namespace pellumbra
