// Reads the folders, data blocks and file entries of a single cabinet file
// straight from its bytes, so that a decoder can be fed without the reader.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cab::test {

struct CabBlock {
  size_t offset;  // of the compressed bytes within the cabinet
  uint16_t compressedSize;
  uint16_t uncompressedSize;
};

struct CabFolderBlocks {
  uint16_t typeWord;
  std::vector<CabBlock> blocks;
};

struct CabMemberEntry {
  std::string name;
  uint32_t size;
  uint32_t folderOffset;
  uint16_t folder;
};

struct CabBlocks {
  std::vector<uint8_t> bytes;
  std::vector<CabFolderBlocks> folders;
  std::vector<CabMemberEntry> members;
};

// Nothing when the file cannot be read or its structures leave the file.
std::optional<CabBlocks> ReadCabBlocks(const std::string& path);

}  // namespace cab::test
