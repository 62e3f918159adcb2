#include "tools/cabtool/cabinet_files.h"

#include <cerrno>
#include <cstring>
#include <random>

namespace cabtool {

namespace fs = std::filesystem;

namespace {

// Up to this much of a cabinet's data waits in memory.
constexpr size_t kMemorySpoolLimit = 8u << 20;
constexpr size_t kCopyChunk = 1u << 20;

// A name beside path that no other run picks.
fs::path Temporary(const fs::path& path, const char* kind) {
  static std::mt19937 pick{std::random_device{}()};
  // Appended piece by piece: GCC 12 at -O3 warns falsely on "." + string.
  std::string name = ".";
  name += path.filename().string();
  name += '.';
  name += kind;
  name += std::to_string(pick() % 1000000);
  return path.parent_path() / name;
}

}  // namespace

CabinetFiles::CabinetFiles(fs::path first) : first_(std::move(first)) {}

CabinetFiles::~CabinetFiles() {
  std::error_code ignored;
  if (cabinet_) std::fclose(cabinet_);
  if (spoolFile_) std::fclose(spoolFile_);
  if (!spoolPath_.empty()) fs::remove(spoolPath_, ignored);
  if (committed_) return;
  for (const fs::path& path : written_) fs::remove(path, ignored);
}

fs::path CabinetFiles::PartPath(const fs::path& first, uint16_t index) {
  if (index == 0) return first;
  return first.parent_path() /
         (first.stem().string() + std::to_string(index + 1) + first.extension().string());
}

bool CabinetFiles::Fail(const fs::path& path, const std::string& what, std::string& error) {
  error = path.string() + ": " + what + ": " + std::strerror(errno);
  return false;
}

bool CabinetFiles::Begin(uint16_t index, std::string& error) {
  fs::path path = Temporary(PartPath(first_, index), "tmp");
  written_.push_back(path);
  cabinet_ = std::fopen(path.c_str(), "wb");
  if (!cabinet_) return Fail(PartPath(first_, index), "cannot be written", error);
  return true;
}

bool CabinetFiles::Write(const void* bytes, size_t size, std::string& error) {
  if (std::fwrite(bytes, 1, size, cabinet_) != size)
    return Fail(written_.back(), "cannot be written", error);
  return true;
}

bool CabinetFiles::WriteSpool(std::string& error) {
  if (!Write(memorySpool_.data(), memorySpool_.size(), error)) return false;
  memorySpool_.clear();
  if (spoolFileBytes_ == 0) return true;
  if (std::fflush(spoolFile_) != 0 || std::fseek(spoolFile_, 0, SEEK_SET) != 0)
    return Fail(spoolPath_, "cannot be read back", error);
  std::vector<uint8_t> chunk(kCopyChunk);
  for (uint64_t left = spoolFileBytes_; left > 0;) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(left, chunk.size()));
    if (std::fread(chunk.data(), 1, n, spoolFile_) != n)
      return Fail(spoolPath_, "cannot be read back", error);
    if (!Write(chunk.data(), n, error)) return false;
    left -= n;
  }
  // The next cabinet's data overwrite the file from its start.
  spoolFileBytes_ = 0;
  if (std::fseek(spoolFile_, 0, SEEK_SET) != 0) return Fail(spoolPath_, "cannot be reused", error);
  return true;
}

bool CabinetFiles::End(std::string& error) {
  bool ok = std::fclose(cabinet_) == 0;
  cabinet_ = nullptr;
  return ok || Fail(written_.back(), "cannot be written", error);
}

bool CabinetFiles::Spool(const void* bytes, size_t size, std::string& error) {
  if (!spoolFile_ && memorySpool_.size() + size <= kMemorySpoolLimit) {
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    memorySpool_.insert(memorySpool_.end(), p, p + size);
    return true;
  }
  if (!spoolFile_) {
    spoolPath_ = Temporary(first_, "spool");
    spoolFile_ = std::fopen(spoolPath_.c_str(), "w+b");
    if (!spoolFile_) return Fail(spoolPath_, "cannot be written", error);
  }
  if (spoolFileBytes_ == 0 && !memorySpool_.empty()) {
    // Moves the memory part in front, so the spool keeps its order.
    if (std::fwrite(memorySpool_.data(), 1, memorySpool_.size(), spoolFile_) != memorySpool_.size())
      return Fail(spoolPath_, "cannot be written", error);
    spoolFileBytes_ = memorySpool_.size();
    memorySpool_.clear();
  }
  if (std::fwrite(bytes, 1, size, spoolFile_) != size)
    return Fail(spoolPath_, "cannot be written", error);
  spoolFileBytes_ += size;
  return true;
}

bool CabinetFiles::Commit(std::string& error) {
  for (size_t i = 0; i < written_.size(); ++i) {
    fs::path final = PartPath(first_, static_cast<uint16_t>(i));
    std::error_code ec;
    fs::rename(written_[i], final, ec);
    if (ec) {
      error = final.string() + ": cannot be written: " + ec.message();
      return false;
    }
  }
  committed_ = true;
  return true;
}

}  // namespace cabtool
