// The bytes a match finder searches: a buffer of its own into which the
// stream is appended in pieces, keeping the last `maxDistance` bytes behind
// the current position. Positions are offsets into the buffer; when it is
// full, the bytes out of reach are dropped and every position moves down by
// the same amount, which the finder then takes off the positions in its
// tables. A table of links kept for each position of the stream indexes
// them by Slot(), which stays the same through these moves.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "cab/match/common_length.h"

namespace cab {

struct Match {
  uint32_t length;
  uint32_t distance;  // 1: the match starts at the byte before
};

struct MatchFinderSettings {
  uint32_t maxDistance;  // the farthest a match may start behind its position
  uint32_t maxLength;    // the longest match reported
  // The most bytes appended and not yet passed at any time.
  uint32_t lookahead;
  // Search effort: how many earlier positions are tried, and a length at
  // which the search stops as good enough.
  uint32_t chainDepth;
  uint32_t niceLength;
};

class MatchWindow {
 public:
  // The byte at the current position and the count from there to the end
  // of the data appended.
  const uint8_t* Current() const { return buffer_.data() + cursor_; }
  uint32_t Available() const { return end_ - cursor_; }
  // How far back the data of the stream reaches from the current position
  // (at most maxDistance).
  uint32_t Reach() const {
    return static_cast<uint32_t>(std::min<uint64_t>(passed_, maxDistance_));
  }

  // The length of the common run of bytes at the current position and
  // `distance` bytes before it (distance at most Reach()), at most `limit`
  // and the data available.
  uint32_t MatchLength(uint32_t distance, uint32_t limit) const {
    const uint8_t* current = Current();
    return CommonLength(current - distance, current, std::min(limit, Available()));
  }

 protected:
  static constexpr uint32_t kNone = UINT32_MAX;
  static constexpr uint32_t kGolden = 2654435761u;  // spreads the keys' bits over the hash

  // The buffer holds the reach, the look-ahead and room for half the reach
  // (at least the look-ahead) before it slides again.
  MatchWindow(uint32_t maxDistance, uint32_t lookahead);

  // Adds bytes after those appended before (the bytes not yet passed and
  // these together at most the look-ahead) and returns how far the
  // positions moved down to make room for them: 0 when they did not.
  uint32_t Put(const uint8_t* data, uint32_t size);
  void Pass(uint32_t count) {
    cursor_ += count;
    passed_ += count;
  }
  // The hash of the three or four bytes at a position, in 32 - shift bits.
  uint32_t Hash3(uint32_t position, uint32_t shift) const {
    const uint8_t* bytes = buffer_.data() + position;
    const uint32_t key = bytes[0] | bytes[1] << 8 | bytes[2] << 16;
    return (key * kGolden) >> shift;
  }
  uint32_t Hash4(uint32_t position, uint32_t shift) const {
    uint32_t key;
    std::memcpy(&key, buffer_.data() + position, sizeof key);
    return (key * kGolden) >> shift;
  }
  // Takes `delta` off every position of a table; those it moves out of the
  // buffer become kNone.
  static void Rebase(std::vector<uint32_t>& table, uint32_t delta);
  // A position's place in a table of a power-of-two size minus one `mask`.
  uint32_t Slot(uint32_t position, uint32_t mask) const { return (position + slid_) & mask; }

  const uint32_t maxDistance_;
  std::vector<uint8_t> buffer_;
  uint32_t cursor_ = 0;  // the current position, in the buffer
  uint32_t end_ = 0;     // the end of the data appended, in the buffer
  uint64_t passed_ = 0;  // positions passed since the start of the stream

 private:
  uint32_t slid_ = 0;  // bytes dropped from the buffer's front, modulo 2^32
};

}  // namespace cab
