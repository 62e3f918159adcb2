// Sizes and marks of the cabinet format that the reader and the writer share.
#pragma once

#include <cstdint>

namespace cab {

constexpr int kCabHeaderSize = 36;
constexpr int kCabFileEntrySize = 16;

// Header flags.
constexpr uint16_t kCabFlagPrevious = 0x0001;
constexpr uint16_t kCabFlagNext = 0x0002;
constexpr uint16_t kCabFlagReserve = 0x0004;

// Folder indices of file entries whose bytes cross a cabinet boundary.
constexpr uint16_t kCabFolderContinuedFromPrevious = 0xFFFD;
constexpr uint16_t kCabFolderContinuedToNext = 0xFFFE;
constexpr uint16_t kCabFolderContinuedBoth = 0xFFFF;

}  // namespace cab
