// A file's last-write time as local time, "YYYY-MM-DD HH:MM:SS", for tests
// that check the dates written files carry.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <string>

namespace pellumbra::testing {

inline std::string LocalWriteTime(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return "(no such file)";
  std::tm tm{};
  localtime_r(&st.st_mtime, &tm);
  char text[80];  // room for any int the fields could hold
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return text;
}

}  // namespace pellumbra::testing
