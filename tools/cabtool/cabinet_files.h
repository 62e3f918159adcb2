// The cabinets of `cabtool create` on disk: each is written under a
// temporary name beside its final one and takes that name only when the
// whole set is complete, so a failed run leaves no half cabinet and never
// truncates an existing one. The spool stays in memory while it is small
// and moves into a scratch file beside the cabinets when it grows; for a
// single cabinet whose header's least size is known, the data blocks go
// straight into its file behind that room instead, and the header is put in
// front at the end.
//
// The temporary names carry a random tag of the run and are made only where
// nothing stands (no link planted there is followed). The first cabinet's
// file stays open and locked until the commit: a later run of the same
// output finds the files of a run that crashed by their unlocked tag and
// removes them.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cab/cab_writer.h"

namespace cabtool {

class CabinetFiles : public cab::CabinetOutput {
 public:
  explicit CabinetFiles(std::filesystem::path first);
  ~CabinetFiles() override;  // removes whatever was not committed
  CabinetFiles(const CabinetFiles&) = delete;
  CabinetFiles& operator=(const CabinetFiles&) = delete;

  // The file of each cabinet of the set: OUT.cab, then OUT2.cab, OUT3.cab...
  static std::filesystem::path PartPath(const std::filesystem::path& first, uint16_t index);

  cab::Status Begin(uint16_t index) override;
  cab::Status Write(const void* bytes, size_t size) override;
  cab::Status WriteSpool() override;
  cab::Status End() override;
  cab::Status Spool(const void* bytes, size_t size) override;

  // Before the first data block of a single cabinet whose header takes at
  // least this many bytes: its blocks are written in its file at that
  // offset, and moved up only if the header comes out larger (with more
  // folders than one), which spares copying them all in behind the header.
  void PlaceDataAfter(uint64_t leastHeaderSize);

  // Gives every cabinet written its final name.
  cab::Status Commit();

 private:
  // The failure of what was done to path, with the system's reason.
  static cab::Status Failure(const std::filesystem::path& path, const std::string& what);
  cab::Status Open(uint16_t index);
  cab::Status SpoolInPlace(const void* bytes, size_t size);
  cab::Status PutHeaderInFront();
  std::filesystem::path Temporary(uint16_t index) const;
  void RemoveAbandoned() const;

  std::filesystem::path first_;
  std::string tag_;                             // of this run, in its temporary names
  std::vector<std::filesystem::path> written_;  // temporary names, by index
  std::FILE* cabinet_ = nullptr;
  std::FILE* firstCabinet_ = nullptr;  // kept open and locked until the commit
  std::vector<uint8_t> memorySpool_;
  std::FILE* spoolFile_ = nullptr;
  std::filesystem::path spoolPath_;
  uint64_t spoolFileBytes_ = 0;
  // With PlaceDataAfter, until the first cabinet ends: where its blocks
  // start in its file, how many bytes they take, and its header, held until
  // it is complete.
  bool inPlace_ = false;
  uint64_t dataStart_ = 0;
  uint64_t placedBytes_ = 0;
  std::vector<uint8_t> header_;
  bool committed_ = false;
};

}  // namespace cabtool
