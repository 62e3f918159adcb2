// Fixed sizes and tables of the LZX format as this decoder uses them.
#pragma once

#include <array>
#include <cstdint>

namespace cab::lzx {

inline constexpr uint32_t kMinWindowBits = 15;
inline constexpr uint32_t kMaxWindowBits = 21;

// An LZX frame may take more input than it produces; the reader's input
// buffer is this much larger than its largest output block.
inline constexpr uint32_t kInputSlack = 6144;

// Output blocks of a folder are this long, all but the last.
inline constexpr uint32_t kFrameSize = 32768;

// Window positions 0..256 are repeated right after the window so that a
// match whose source runs over the window's end can be read linearly; the
// last few bytes of the allocation are never read.
inline constexpr uint32_t kMirrorSize = 257;
inline constexpr uint32_t kWindowExtra = kMirrorSize + 4;

inline constexpr int kLiteralCount = 256;
inline constexpr int kPositionSlotCount = 51;
inline constexpr int kMaxMainElements = kLiteralCount + 8 * 52;
inline constexpr int kLengthElements = 249;
inline constexpr int kAlignedElements = 8;
inline constexpr int kPreTreeElements = 20;
inline constexpr int kMaxCodeLength = 16;
inline constexpr int kMinMatch = 2;
// A main symbol's low three bits give the match length, 7 meaning "more
// in the length tree".
inline constexpr int kLengthHeaderMax = 7;

inline constexpr int kMainTableBits = 10;
inline constexpr int kLengthTableBits = 8;
inline constexpr int kAlignedTableBits = 7;
inline constexpr int kPreTreeTableBits = 8;
inline constexpr int kMainNodes = 1344;
inline constexpr int kLengthNodes = 498;
inline constexpr int kPreTreeNodes = 47;

inline constexpr uint8_t kBlockVerbatim = 1;
inline constexpr uint8_t kBlockAligned = 2;
inline constexpr uint8_t kBlockUncompressed = 3;

// Pre-tree symbols 0..16 are length deltas; these three are runs.
inline constexpr int kPreTreeShortZeroRun = 17;
inline constexpr int kPreTreeLongZeroRun = 18;
inline constexpr int kPreTreeSameRun = 19;

// x86 call translation stops after this many output blocks since a reset.
inline constexpr uint32_t kTranslationFrameLimit = 32768;
inline constexpr uint8_t kCallOpcode = 0xE8;

// Footer bits of each position slot.
inline constexpr std::array<uint8_t, kPositionSlotCount> kExtraBits = [] {
  std::array<uint8_t, kPositionSlotCount> bits{};
  for (int slot = 4; slot < kPositionSlotCount; ++slot)
    bits[slot] = static_cast<uint8_t>(slot < 36 ? (slot - 2) / 2 : 17);
  return bits;
}();

// A slot's base offset minus 2: the offset is this plus the footer bits.
inline constexpr std::array<int32_t, kPositionSlotCount> kBaseMinus2 = [] {
  std::array<int32_t, kPositionSlotCount> base{};
  int32_t sum = 0;
  for (int slot = 0; slot < kPositionSlotCount; ++slot) {
    base[slot] = sum - 2;
    sum += int32_t{1} << kExtraBits[slot];
  }
  return base;
}();

// The position slots a window needs: enough for its farthest match.
constexpr uint8_t SlotCount(uint32_t windowSize) {
  uint8_t count = 4;
  uint32_t reach = 4;
  do {
    reach += uint32_t{1} << kExtraBits[count];
    ++count;
  } while (reach < windowSize);
  return count;
}

}  // namespace cab::lzx
