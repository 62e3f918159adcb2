#include "catalogue/extract_files.h"

#include <cctype>
#include <memory>

#include "cab/cabinet_reader.h"

namespace pellumbra {
namespace {

constexpr size_t kPathLimit = 259;

// The cabinets of one call, read through the platform's files. The reader
// only ever opens cabinets; members are written through staged files.
class CabinetFiles : public cab::CabinetInput {
 public:
  explicit CabinetFiles(FileSystem& files) : files_(files) {}

  intptr_t Open(const char* path) override {
    uint32_t error = 0;
    std::unique_ptr<File> file = files_.Open(path, OpenMode::ExistingReadShared, error);
    if (!file) return kNoHandle;
    inputs_.push_back(path);
    for (size_t i = 0; i < open_.size(); ++i) {
      if (!open_[i]) {
        open_[i] = std::move(file);
        return static_cast<intptr_t>(i + 1);
      }
    }
    open_.push_back(std::move(file));
    return static_cast<intptr_t>(open_.size());
  }

  uint32_t Read(intptr_t handle, void* buffer, uint32_t count) override {
    File* file = FileOf(handle);
    uint32_t done = 0;
    if (!file || !file->Read(buffer, count, done)) return kReadFailed;
    return done;
  }

  int32_t Seek(intptr_t handle, int32_t distance, cab::InputOrigin origin) override {
    File* file = FileOf(handle);
    if (!file) return -1;
    int64_t position = file->Seek(
        distance, origin == cab::InputOrigin::Start ? SeekOrigin::Start : SeekOrigin::Current);
    return position < 0 || position > INT32_MAX ? -1 : static_cast<int32_t>(position);
  }

  bool Close(intptr_t handle) override {
    if (!FileOf(handle)) return false;
    open_[static_cast<size_t>(handle - 1)].reset();
    return true;
  }

  // The cabinets opened, which no member may replace.
  const std::vector<std::string>& inputs() const { return inputs_; }

 private:
  File* FileOf(intptr_t handle) const {
    if (handle < 1 || static_cast<size_t>(handle) > open_.size()) return nullptr;
    return open_[static_cast<size_t>(handle - 1)].get();
  }

  FileSystem& files_;
  std::vector<std::unique_ptr<File>> open_;  // by handle - 1
  std::vector<std::string> inputs_;
};

bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

LocalDateTime FromDos(uint16_t date, uint16_t time) {
  return {1980 + (date >> 9), (date >> 5) & 0x0F, date & 0x1F,
          time >> 11,         (time >> 5) & 0x3F, (time & 0x1F) * 2};
}

// The settings of one call: writes the wanted members, each through a staged
// file that takes the member's name once it is complete.
class Extraction : public cab::CabinetClient {
 public:
  Extraction(FileSystem& files, const CabinetFiles& cabinets, const std::string& destinationFolder,
             const std::vector<std::string>* wantedNames, uint32_t sizeLimit)
      : files_(files),
        cabinets_(cabinets),
        destinationFolder_(destinationFolder.substr(0, kPathLimit)),
        wantedNames_(wantedNames),
        sizeLimit_(sizeLimit) {}

  cab::Answer FileStart(const cab::FileNote& note) override {
    std::string name = note.name;
    if (!IsWantedName(wantedNames_, name)) return cab::Answer::Refuse;
    if (IsUnsafeStoredName(name) || note.size > sizeLimit_) {
      rejected_ = true;
      return cab::Answer::Refuse;
    }
    std::string path = destinationFolder_ + name;
    if (path.size() > kPathLimit) return cab::Answer::Abort;
    // The destination is a prefix of the path; its folder part is where no
    // link may lead out.
    size_t split = destinationFolder_.find_last_of("\\/");
    split = split == std::string::npos ? 0 : split + 1;
    StagingResult result = StagingResult::Failed;
    uint32_t error = 0;
    member_ = files_.StageFile(path.substr(0, split), path.substr(split), false, result, error);
    if (!member_) {
      if (result == StagingResult::Failed) return cab::Answer::Abort;
      rejected_ = true;  // a link on the way: the member is skipped
      return cab::Answer::Refuse;
    }
    memberWritten_ = 0;
    return cab::Answer::Continue;
  }

  // A member that grows past the limit, whatever its entry said, fails the
  // write, which ends the copy.
  bool WriteFile(const void* bytes, uint32_t size) override {
    if (memberWritten_ + size > sizeLimit_) {
      rejected_ = true;
      return false;
    }
    memberWritten_ += size;
    uint32_t done = 0;
    member_->Write(bytes, size, done);
    return done == size;
  }

  // Dropping a member before it was finished drops its staged file.
  void AbandonFile() override { member_.reset(); }

  // The member is complete: it takes its name with the cabinet's date,
  // unless that would replace a cabinet being read.
  cab::Answer FileDone(const cab::FileDoneNote& note) override {
    member_->SetCreationAndWriteTime(FromDos(note.date, note.time));
    if (member_->Commit(cabinets_.inputs()) != StagingResult::Done) rejected_ = true;
    member_.reset();
    return cab::Answer::Continue;
  }

  // The reader would retry a missing or wrong next cabinet without end; and
  // a next cabinet is only ever taken from the cabinet's own folder.
  cab::Answer NeedNextCabinet(cab::NeedNextCabinetNote& note) override {
    std::string next = note.nextCabinet;
    bool otherFolder = next.find_first_of("\\/:") != std::string::npos || next == "..";
    return note.lastError == cab::CAB_ERROR_NONE && !otherFolder ? cab::Answer::Continue
                                                                 : cab::Answer::Abort;
  }

  // A wanted file was not written.
  bool rejected() const { return rejected_; }

 private:
  FileSystem& files_;
  const CabinetFiles& cabinets_;
  std::string destinationFolder_;
  const std::vector<std::string>* wantedNames_;
  uint32_t sizeLimit_;                  // no member is written beyond it
  std::unique_ptr<StagedFile> member_;  // the member being written
  uint64_t memberWritten_ = 0;          // bytes of the member so far
  bool rejected_ = false;
};

}  // namespace

bool IsWantedName(const std::vector<std::string>* wantedNames, const std::string& storedName) {
  if (!wantedNames) return true;
  for (const std::string& wanted : *wantedNames)
    if (EqualNoCase(wanted, storedName)) return true;
  return false;
}

bool IsUnsafeStoredName(const std::string& storedName) {
  if (storedName.empty() || storedName[0] == '\\' || storedName[0] == '/') return true;
  if (storedName.size() >= 2 && storedName[1] == ':') return true;
  size_t start = 0;
  while (start <= storedName.size()) {
    size_t end = storedName.find_first_of("\\/", start);
    if (end == std::string::npos) end = storedName.size();
    if (storedName.compare(start, end - start, "..") == 0) return true;
    start = end + 1;
  }
  return false;
}

bool ExtractFiles(FileSystem& files, const std::string& cabinetPath,
                  const std::vector<std::string>* wantedNames, const std::string& destinationFolder,
                  uint32_t sizeLimit) {
  CabinetFiles cabinets(files);
  cab::CabinetReader reader(cabinets);
  intptr_t handle = cabinets.Open(cabinetPath.c_str());
  if (handle == cab::CabinetInput::kNoHandle) return false;
  cab::CabinetSummary summary{};
  bool isCabinet = reader.IsCabinet(handle, summary).ok();
  cabinets.Close(handle);
  if (!isCabinet) return false;
  size_t split = cabinetPath.find_last_of("\\/");
  std::string folder = split == std::string::npos ? "" : cabinetPath.substr(0, split + 1);
  std::string name = split == std::string::npos ? cabinetPath : cabinetPath.substr(split + 1);
  Extraction extraction(files, cabinets, destinationFolder, wantedNames, sizeLimit);
  bool copied = reader.Copy(name.c_str(), folder.c_str(), extraction).ok();
  return copied && !extraction.rejected();
}

}  // namespace pellumbra
