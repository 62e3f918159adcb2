#include "tools/cabtool/cabinet_files.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>

#include "platform/staged_file.h"
#include "tools/cabtool/system_io.h"

namespace cabtool {

namespace fs = std::filesystem;

namespace {

// Up to this much of a cabinet's data waits in memory.
constexpr size_t kMemorySpoolLimit = 8u << 20;
constexpr size_t kCopyChunk = 1u << 20;

// Appended piece by piece: GCC 12 at -O3 warns falsely on "." + string.
fs::path Beside(const fs::path& path, const char* kind, const std::string& tag) {
  std::string name = ".";
  name += Utf8FromPath(path.filename());
  name += '.';
  name += kind;
  name += tag;
  return path.parent_path() / PathFromUtf8(name);
}

}  // namespace

CabinetFiles::CabinetFiles(fs::path first)
    : first_(std::move(first)), tag_(pellumbra::UnpredictableTag()) {}

CabinetFiles::~CabinetFiles() {
  std::error_code ignored;
  if (cabinet_ && cabinet_ != firstCabinet_) std::fclose(cabinet_);
  if (firstCabinet_) std::fclose(firstCabinet_);
  if (spoolFile_) std::fclose(spoolFile_);
  if (committed_) return;
  for (const fs::path& path : written_) fs::remove(path, ignored);
}

fs::path CabinetFiles::PartPath(const fs::path& first, uint16_t index) {
  if (index == 0) return first;
  return first.parent_path() /
         (Utf8FromPath(first.stem()) + std::to_string(index + 1) + Utf8FromPath(first.extension()));
}

cab::Status CabinetFiles::Failure(const fs::path& path, const std::string& what) {
  return cab::Status(cab::CAB_ERROR_TARGET_FILE,
                     Utf8FromPath(path) + ": " + what + ": " + std::strerror(errno));
}

fs::path CabinetFiles::Temporary(uint16_t index) const {
  return Beside(PartPath(first_, index), "tmp", tag_);
}

// The temporary files of earlier runs of this output whose first cabinet is
// no longer locked (or gone, once committed). Others' files stay.
void CabinetFiles::RemoveAbandoned() const {
  const fs::path folder = first_.parent_path().empty() ? fs::path(".") : first_.parent_path();
  const std::string stem = Utf8FromPath(first_.stem());
  const std::string extension = Utf8FromPath(first_.extension());
  auto isPart = [&](const std::string& name) {
    if (name == stem + extension) return true;
    if (name.size() <= stem.size() + extension.size() || name.rfind(stem, 0) != 0 ||
        !name.ends_with(extension))
      return false;
    const std::string number =
        name.substr(stem.size(), name.size() - stem.size() - extension.size());
    return std::all_of(number.begin(), number.end(), [](char c) { return std::isdigit(c) != 0; });
  };
  std::map<std::string, std::vector<fs::path>> runs;  // by tag
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
    const std::string name = Utf8FromPath(entry.path().filename());
    const size_t kind = name.rfind(".tmp");
    if (name[0] != '.' || kind == std::string::npos ||
        !pellumbra::IsUnpredictableTag(name.substr(kind + 4)) || !isPart(name.substr(1, kind - 1)))
      continue;
    runs[name.substr(kind + 4)].push_back(entry.path());
  }
  for (const auto& [tag, paths] : runs) {
    const fs::path holder = Beside(folder / first_.filename(), "tmp", tag);
    if (fs::exists(fs::symlink_status(holder, ec)) && !IsAbandoned(Utf8FromPath(holder))) continue;
    for (const fs::path& path : paths)
      if (IsAbandoned(Utf8FromPath(path))) fs::remove(path, ec);
  }
}

void CabinetFiles::PlaceDataAfter(uint64_t leastHeaderSize) {
  inPlace_ = true;
  dataStart_ = leastHeaderSize;
}

cab::Status CabinetFiles::Begin(uint16_t index) {
  // The first data block opened it already.
  if (inPlace_ && cabinet_) return cab::Status();
  return Open(index);
}

cab::Status CabinetFiles::Open(uint16_t index) {
  if (index == 0) RemoveAbandoned();
  fs::path path = Temporary(index);
  cabinet_ = CreateNewFile(Utf8FromPath(path), false);
  if (!cabinet_) return Failure(PartPath(first_, index), "cannot be written");
  written_.push_back(path);
  if (index == 0) {
    if (!LockOpenFile(cabinet_)) return Failure(PartPath(first_, index), "cannot be locked");
    firstCabinet_ = cabinet_;
  }
  return cab::Status();
}

cab::Status CabinetFiles::Write(const void* bytes, size_t size) {
  if (size == 0) return cab::Status();
  if (inPlace_) {
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    header_.insert(header_.end(), p, p + size);
    return cab::Status();
  }
  if (std::fwrite(bytes, 1, size, cabinet_) != size)
    return Failure(written_.back(), "cannot be written");
  return cab::Status();
}

cab::Status CabinetFiles::WriteSpool() {
  if (inPlace_) return PutHeaderInFront();
  if (cab::Status written = Write(memorySpool_.data(), memorySpool_.size()); !written.ok())
    return written;
  memorySpool_.clear();
  if (spoolFileBytes_ == 0) return cab::Status();
  if (std::fflush(spoolFile_) != 0 || std::fseek(spoolFile_, 0, SEEK_SET) != 0)
    return Failure(spoolPath_, "cannot be read back");
  std::vector<uint8_t> chunk(kCopyChunk);
  for (uint64_t left = spoolFileBytes_; left > 0;) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(left, chunk.size()));
    if (std::fread(chunk.data(), 1, n, spoolFile_) != n)
      return Failure(spoolPath_, "cannot be read back");
    if (cab::Status written = Write(chunk.data(), n); !written.ok()) return written;
    left -= n;
  }
  // The next cabinet's data overwrite the file from its start.
  spoolFileBytes_ = 0;
  if (std::fseek(spoolFile_, 0, SEEK_SET) != 0) return Failure(spoolPath_, "cannot be reused");
  return cab::Status();
}

cab::Status CabinetFiles::SpoolInPlace(const void* bytes, size_t size) {
  if (!cabinet_) {
    if (cab::Status opened = Open(0); !opened.ok()) return opened;
  }
  // Past the end of the file: the room before stays a hole until the header
  // fills it.
  if (placedBytes_ == 0 && SeekFile(cabinet_, static_cast<int64_t>(dataStart_), SEEK_SET) != 0)
    return Failure(written_.back(), "cannot be written");
  if (std::fwrite(bytes, 1, size, cabinet_) != size)
    return Failure(written_.back(), "cannot be written");
  placedBytes_ += size;
  return cab::Status();
}

cab::Status CabinetFiles::PutHeaderInFront() {
  const uint64_t headerSize = header_.size();
  if (headerSize < dataStart_) {
    return cab::Status(
        cab::CAB_ERROR_TARGET_FILE,
        Utf8FromPath(first_) + ": the cabinet's header is smaller than the room left for it");
  }
  const fs::path& path = written_.back();
  // Moved up by what the header takes beyond the room, the last bytes
  // first, so that none is overwritten before it is moved.
  if (headerSize > dataStart_ && placedBytes_ > 0) {
    std::vector<uint8_t> chunk(kCopyChunk);
    for (uint64_t end = placedBytes_; end > 0;) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(end, chunk.size()));
      end -= n;
      if (SeekFile(cabinet_, static_cast<int64_t>(dataStart_ + end), SEEK_SET) != 0 ||
          std::fread(chunk.data(), 1, n, cabinet_) != n)
        return Failure(path, "cannot be read back");
      if (SeekFile(cabinet_, static_cast<int64_t>(headerSize + end), SEEK_SET) != 0 ||
          std::fwrite(chunk.data(), 1, n, cabinet_) != n)
        return Failure(path, "cannot be written");
    }
  }
  if (SeekFile(cabinet_, 0, SEEK_SET) != 0 ||
      std::fwrite(header_.data(), 1, header_.size(), cabinet_) != header_.size())
    return Failure(path, "cannot be written");
  header_.clear();
  return cab::Status();
}

cab::Status CabinetFiles::End() {
  // The cabinets after the first are spooled as usual.
  inPlace_ = false;
  // The first cabinet's file stays open: its lock tells that this run lives.
  bool ok = cabinet_ == firstCabinet_ ? std::fflush(cabinet_) == 0 : std::fclose(cabinet_) == 0;
  cabinet_ = nullptr;
  return ok ? cab::Status() : Failure(written_.back(), "cannot be written");
}

cab::Status CabinetFiles::Spool(const void* bytes, size_t size) {
  if (size == 0) return cab::Status();
  if (inPlace_) return SpoolInPlace(bytes, size);
  if (!spoolFile_ && memorySpool_.size() + size <= kMemorySpoolLimit) {
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    memorySpool_.insert(memorySpool_.end(), p, p + size);
    return cab::Status();
  }
  if (!spoolFile_) {
    spoolPath_ = Beside(first_, "spool", tag_);
    spoolFile_ = CreateNewFile(Utf8FromPath(spoolPath_), true);
    if (!spoolFile_) return Failure(spoolPath_, "cannot be written");
  }
  if (spoolFileBytes_ == 0 && !memorySpool_.empty()) {
    // Moves the memory part in front, so the spool keeps its order.
    if (std::fwrite(memorySpool_.data(), 1, memorySpool_.size(), spoolFile_) != memorySpool_.size())
      return Failure(spoolPath_, "cannot be written");
    spoolFileBytes_ = memorySpool_.size();
    memorySpool_.clear();
  }
  if (std::fwrite(bytes, 1, size, spoolFile_) != size)
    return Failure(spoolPath_, "cannot be written");
  spoolFileBytes_ += size;
  return cab::Status();
}

cab::Status CabinetFiles::Commit() {
  // The first cabinet last: while its temporary file is there, the others
  // are known to be this run's.
  for (size_t i = written_.size(); i-- > 0;) {
    fs::path final = PartPath(first_, static_cast<uint16_t>(i));
    if (i == 0 && firstCabinet_) {
      std::fclose(firstCabinet_);
      firstCabinet_ = nullptr;
    }
    std::error_code ec;
    fs::rename(written_[i], final, ec);
    if (ec) {
      return cab::Status(cab::CAB_ERROR_TARGET_FILE,
                         Utf8FromPath(final) + ": cannot be written: " + ec.message());
    }
  }
  committed_ = true;
  return cab::Status();
}

}  // namespace cabtool
