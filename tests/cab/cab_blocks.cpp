#include "cab_blocks.h"

#include <fstream>

#include "support/file_contents.h"

namespace cab::test {
namespace {

class ByteCursor {
 public:
  ByteCursor(const std::vector<uint8_t>& bytes, size_t at) : bytes_(bytes), at_(at) {}

  bool Has(size_t count) const { return at_ <= bytes_.size() && bytes_.size() - at_ >= count; }
  bool Skip(size_t count) {
    if (!Has(count)) return false;
    at_ += count;
    return true;
  }
  // Little-endian; false when the bytes run out.
  template <typename T>
  bool Read(T& value) {
    if (!Has(sizeof(T))) return false;
    uint64_t v = 0;
    for (size_t k = 0; k < sizeof(T); ++k) v |= uint64_t{bytes_[at_ + k]} << (8 * k);
    value = static_cast<T>(v);
    at_ += sizeof(T);
    return true;
  }
  bool ReadName(std::string& name) {
    name.clear();
    while (Has(1)) {
      uint8_t c = bytes_[at_++];
      if (c == 0) return true;
      name.push_back(static_cast<char>(c));
    }
    return false;
  }
  size_t at() const { return at_; }

 private:
  const std::vector<uint8_t>& bytes_;
  size_t at_;
};

constexpr uint16_t kFlagPrevious = 0x0001;
constexpr uint16_t kFlagNext = 0x0002;
constexpr uint16_t kFlagReserve = 0x0004;

}  // namespace

std::optional<CabBlocks> ReadCabBlocks(const std::string& path) {
  if (!std::ifstream(path, std::ios::binary)) return std::nullopt;
  CabBlocks cab;
  cab.bytes = pellumbra::testing::ReadWholeFileBytes(path);

  ByteCursor header(cab.bytes, 0);
  uint32_t signature = 0, fileOffset = 0;
  uint16_t folderCount = 0, fileCount = 0, flags = 0;
  if (!header.Read(signature) || signature != 0x4643534D || !header.Skip(12) ||
      !header.Read(fileOffset) || !header.Skip(6) || !header.Read(folderCount) ||
      !header.Read(fileCount) || !header.Read(flags) || !header.Skip(4)) {
    return std::nullopt;
  }
  uint16_t headerReserve = 0;
  uint8_t folderReserve = 0, dataReserve = 0;
  if ((flags & kFlagReserve) != 0 && (!header.Read(headerReserve) || !header.Read(folderReserve) ||
                                      !header.Read(dataReserve) || !header.Skip(headerReserve))) {
    return std::nullopt;
  }
  std::string name;
  for (uint16_t flag : {kFlagPrevious, kFlagNext}) {
    if ((flags & flag) != 0 && (!header.ReadName(name) || !header.ReadName(name)))
      return std::nullopt;
  }

  for (uint16_t f = 0; f < folderCount; ++f) {
    uint32_t dataOffset = 0;
    uint16_t blockCount = 0;
    CabFolderBlocks folder{};
    if (!header.Read(dataOffset) || !header.Read(blockCount) || !header.Read(folder.typeWord) ||
        !header.Skip(folderReserve)) {
      return std::nullopt;
    }
    ByteCursor data(cab.bytes, dataOffset);
    for (uint16_t b = 0; b < blockCount; ++b) {
      CabBlock block{};
      if (!data.Skip(4) || !data.Read(block.compressedSize) || !data.Read(block.uncompressedSize) ||
          !data.Skip(dataReserve)) {
        return std::nullopt;
      }
      block.offset = data.at();
      if (!data.Skip(block.compressedSize)) return std::nullopt;
      folder.blocks.push_back(block);
    }
    cab.folders.push_back(std::move(folder));
  }

  ByteCursor entries(cab.bytes, fileOffset);
  for (uint16_t k = 0; k < fileCount; ++k) {
    CabMemberEntry member{};
    if (!entries.Read(member.size) || !entries.Read(member.folderOffset) ||
        !entries.Read(member.folder) || !entries.Skip(6) || !entries.ReadName(member.name)) {
      return std::nullopt;
    }
    cab.members.push_back(std::move(member));
  }
  return cab;
}

}  // namespace cab::test
