// Builds small cabinets in memory, byte by byte as a layout describes them
// (damaged ones too).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "cab/cabinet_reader.h"

namespace cabtest {

using Bytes = std::vector<uint8_t>;

// One data block as it will be written. The sizes are not checked against each other, so a test
// can describe a block that contradicts itself. With checksum false the checksum field stays 0.
struct BlockLayout {
  Bytes data;                 // the block's (compressed) bytes
  uint16_t uncompressedSize;  // 0: cut, continued in the next cabinet
  bool checksum = true;
};

struct FolderLayout {
  uint16_t typeWord = 0;
  std::vector<BlockLayout> blocks;
};

// One file entry. The offset is the file's place in its folder's uncompressed data, and the size
// and folder index are written as given, even if no such data exist.
struct FileLayout {
  std::string name;
  uint32_t size;
  uint32_t offset;
  uint16_t folder;
  uint16_t attributes = 0x20;
  uint16_t date = 0x2A6C;  // 2001-03-12
  // Packed in the DOS manner, with hours, minutes and two-second steps: 11, 21 and 26, which is
  // 11:21:52.
  uint16_t time = 0x5ABA;
};

struct CabinetLayout {
  uint16_t version = 0x0103;
  uint16_t setId = 0x3039;
  uint16_t index = 0;
  std::string previousCabinet, nextCabinet;  // non-empty sets the flag
  // Decides whether the three reserve sizes are recorded in the header. The folder and data
  // reserve bytes themselves are written whatever this says, so sizes other than 0 belong with
  // true.
  bool reserve = false;
  uint16_t headerReserve = 0;
  uint8_t folderReserve = 0, dataReserve = 0;
  std::vector<FolderLayout> folders;
  std::vector<FileLayout> files;
};

// Writes the low byte first, as cabinets require: 0x0103 becomes 03 01.
inline void Put16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void Put32(Bytes& b, uint32_t v) {
  Put16(b, static_cast<uint16_t>(v));
  Put16(b, static_cast<uint16_t>(v >> 16));
}
// Overwrites four bytes that are already there and does not grow the buffer, so at + 4 must not
// exceed its size.
inline void Set32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void PutName(Bytes& b, const std::string& s) {
  b.insert(b.end(), s.begin(), s.end());
  b.push_back(0);
}

// Writes the cabinet front to back in one pass: header, folder entries, file entries, then data
// blocks. Offsets and sizes not yet known go in as zeros and are filled in once the place they
// refer to is reached. The layout is not validated; counts and block sizes are simply narrowed to
// 16 bits.
inline Bytes BuildCabinet(const CabinetLayout& layout) {
  Bytes b = {'M', 'S', 'C', 'F'};
  Put32(b, 0);
  Put32(b, 0);  // cabinet size, set below
  Put32(b, 0);
  Put32(b, 0);  // file-entry offset, set below
  Put32(b, 0);
  Put16(b, layout.version);
  Put16(b, static_cast<uint16_t>(layout.folders.size()));
  Put16(b, static_cast<uint16_t>(layout.files.size()));
  // Each optional part of the header has its bit. A layout with a next cabinet and a reserve gives
  // 2 + 4 = 6. The parts must follow in the order used below.
  uint16_t flags = (layout.previousCabinet.empty() ? 0 : 1) | (layout.nextCabinet.empty() ? 0 : 2) |
                   (layout.reserve ? 4 : 0);
  Put16(b, flags);
  Put16(b, layout.setId);
  Put16(b, layout.index);
  if (layout.reserve) {
    Put16(b, layout.headerReserve);
    b.push_back(layout.folderReserve);
    b.push_back(layout.dataReserve);
    b.insert(b.end(), layout.headerReserve, 0xAA);
  }
  if (!layout.previousCabinet.empty()) {
    PutName(b, layout.previousCabinet);
    PutName(b, "disk");
  }
  if (!layout.nextCabinet.empty()) {
    PutName(b, layout.nextCabinet);
    PutName(b, "disk");
  }
  std::vector<size_t> folderAt;
  for (const FolderLayout& f : layout.folders) {
    // Remembers where the entry starts, because its first four bytes are the offset of the
    // folder's data, known only later.
    folderAt.push_back(b.size());
    Put32(b, 0);
    Put16(b, static_cast<uint16_t>(f.blocks.size()));
    Put16(b, f.typeWord);
    b.insert(b.end(), layout.folderReserve, 0xBB);
  }
  // The file-entry offset is at byte 16 of the header. With one folder and no optional parts it is
  // 36 + 8 = 44.
  Set32(b, 16, static_cast<uint32_t>(b.size()));
  for (const FileLayout& f : layout.files) {
    Put32(b, f.size);
    Put32(b, f.offset);
    Put16(b, f.folder);
    Put16(b, f.date);
    Put16(b, f.time);
    Put16(b, f.attributes);
    PutName(b, f.name);
  }
  for (size_t i = 0; i < layout.folders.size(); ++i) {
    Set32(b, folderAt[i], static_cast<uint32_t>(b.size()));
    for (const BlockLayout& block : layout.folders[i].blocks) {
      size_t at = b.size();
      Put32(b, 0);
      Put16(b, static_cast<uint16_t>(block.data.size()));
      Put16(b, block.uncompressedSize);
      b.insert(b.end(), layout.dataReserve, 0xCC);
      if (block.checksum) {
        // The checksum is taken in two steps: over the data first, then, with that result as the
        // seed, over the two size fields and the reserve that follow the checksum field. Those
        // must be in the buffer already. Changing one of them afterwards would invalidate the sum.
        uint32_t seed =
            cab::CabChecksum(block.data.data(), static_cast<uint32_t>(block.data.size()), 0);
        Set32(b, at, cab::CabChecksum(b.data() + at + 4, 4u + layout.dataReserve, seed));
      }
      b.insert(b.end(), block.data.begin(), block.data.end());
    }
  }
  // Comes last, since the total size at byte 8 is settled only when the last block is in.
  Set32(b, 8, static_cast<uint32_t>(b.size()));
  return b;
}

// The stored blocks of data, 32768 bytes each but the last.
inline std::vector<BlockLayout> StoredBlocks(const Bytes& data, size_t blockSize = 32768) {
  std::vector<BlockLayout> blocks;
  // 70000 bytes give blocks of 32768, 32768 and 4464, and empty data give none. The block size
  // must not be 0, which would never advance, nor above 65535, which the 16-bit size field cannot
  // hold.
  for (size_t at = 0; at < data.size(); at += blockSize) {
    size_t n = std::min(blockSize, data.size() - at);
    blocks.push_back({Bytes(data.begin() + at, data.begin() + at + n), static_cast<uint16_t>(n)});
  }
  return blocks;
}

inline Bytes Pattern(size_t size, uint32_t seed = 1) {
  Bytes b(size);
  for (size_t i = 0; i < size; ++i) {
    // A linear congruential generator whose arithmetic wraps at 32 bits, so a given seed yields
    // the same bytes on each run. The byte is taken from bits 16 to 23, because the lowest bits
    // repeat after short periods. Seed 1 starts with 0xC6.
    seed = seed * 1103515245u + 12345u;
    b[i] = static_cast<uint8_t>(seed >> 16);
  }
  return b;
}

}  // namespace cabtest
