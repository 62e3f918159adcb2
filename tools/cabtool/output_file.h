// The one place where cabtool writes an extracted member to disk: creating
// the file and its folders, writing, giving it the member's date and time,
// and removing what a failed member left.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace cabtool {

class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() { Discard(); }

  // Creates the file at path, with the folders it needs, replacing a file
  // of that name (read-only or not). False with the system's reason.
  bool Create(const std::filesystem::path& path, std::string& reason);
  bool Write(const void* data, uint32_t size);
  // Closes the file and dates it with the MS-DOS date and time, taken as
  // local time. False when the file could not be completed.
  bool Finish(uint16_t date, uint16_t time);
  // Closes and removes the file of a member that failed.
  void Discard();

 private:
  std::filesystem::path path_;
  FILE* file_ = nullptr;
};

}  // namespace cabtool
