// Finds, for the next byte of a stream, earlier occurrences of the bytes
// that follow it: the matches an LZ77 compressor may code there. The data
// is appended in pieces into a buffer of the finder's own that keeps the
// last `maxDistance` bytes behind the current position. Positions are
// chained by a hash of their first four bytes, newest first; a match of
// three bytes is looked for only at the newest position whose first three
// bytes share their hash, as farther ones seldom pay. The chains link as
// many of the newest positions as the search depth can use; the hash
// heads reach over the whole window. Memory: the buffer (maxDistance, the
// look-ahead and room to slide, about half as much again), the chain links
// (4 bytes a position, at most maxDistance of them) and two hash tables,
// never more however long the stream.
#pragma once

#include <cstdint>
#include <vector>

#include "cab/match/match_window.h"

namespace cab {

class MatchFinder : public MatchWindow {
 public:
  // The shortest match found (shorter ones are the caller's own business,
  // such as repeated offsets).
  static constexpr uint32_t kMinLength = 3;

  explicit MatchFinder(const MatchFinderSettings& settings);

  // Adds bytes after those appended before; the bytes not yet passed and
  // these together may not exceed the look-ahead.
  void Append(const uint8_t* data, uint32_t size);

  // Writes the matches at the current position to `matches`, each longer
  // and farther than the one before (so the last is the longest found; of
  // four bytes or more, the longest within the chain depth),
  // no longer than `limit` nor the data available, and returns their count
  // (at most maxLength - kMinLength + 1). Then passes the position.
  uint32_t FindMatches(uint32_t limit, Match* matches);

  // Passes `count` positions (at most Available()) without searching them,
  // still remembering them for later searches.
  void Skip(uint32_t count);

 private:
  static constexpr uint32_t kChainedLength = 4;  // the bytes a chain's hash covers
  void Insert(uint32_t position);
  // Links every passed position that has its four bytes into its chain.
  void InsertPassed();

  MatchFinderSettings settings_;
  std::vector<uint32_t> head3_;  // newest position of each three-byte hash
  std::vector<uint32_t> head4_;  // newest position of each four-byte hash
  std::vector<uint32_t> chain_;  // a position's Slot -> the previous one of its four-byte hash
  uint32_t chainMask_;
  uint32_t shift3_;
  uint32_t shift4_;
  uint32_t inserted_ = 0;  // positions below this are in their chains
};

}  // namespace cab
