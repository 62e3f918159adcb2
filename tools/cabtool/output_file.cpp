#include "tools/cabtool/output_file.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <mutex>

#include "tools/cabtool/system_io.h"

namespace cabtool {

namespace fs = std::filesystem;

bool OutputFile::Create(const fs::path& path, std::string& reason) {
  Discard();
  path_ = path;
  std::error_code ec;
  fs::create_directories(path_.parent_path(), ec);
  fs::permissions(path_, fs::perms::owner_write, fs::perm_options::add, ec);
  file_ = OpenFileUtf8(Utf8FromPath(path_), "wb");
  if (!file_) {
    reason = std::strerror(errno);
    return false;
  }
  return true;
}

bool OutputFile::Write(const void* data, uint32_t size) {
  return file_ && std::fwrite(data, 1, size, file_) == size;
}

bool OutputFile::Finish(uint16_t date, uint16_t time) {
  if (!file_) return false;
  bool ok = std::fclose(file_) == 0;
  file_ = nullptr;
  if (!ok) return false;
  std::tm tm{};
  tm.tm_year = 1980 + (date >> 9) - 1900;
  tm.tm_mon = ((date >> 5) & 0x0F) - 1;
  tm.tm_mday = date & 0x1F;
  tm.tm_hour = time >> 11;
  tm.tm_min = (time >> 5) & 0x3F;
  tm.tm_sec = (time & 0x1F) * 2;
  tm.tm_isdst = -1;
  std::time_t seconds;
  {
    // Threads that write members of different folders finish files at the
    // same time; the time zone that mktime reads is process-wide state.
    static std::mutex timeZone;
    std::lock_guard<std::mutex> lock(timeZone);
    seconds = std::mktime(&tm);
  }
  if (seconds != static_cast<std::time_t>(-1)) {
    auto when = std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(seconds));
    std::error_code ec;
    fs::last_write_time(path_, when, ec);
  }
  return true;
}

void OutputFile::Discard() {
  if (!file_) return;
  std::fclose(file_);
  file_ = nullptr;
  std::error_code ec;
  fs::remove(path_, ec);
}

}  // namespace cabtool
