// Finds, for the next byte of a stream, earlier occurrences of the bytes
// that follow it: the matches an LZ77 compressor may code there. The data
// is appended in pieces into a buffer of the finder's own that keeps the
// last `maxDistance` bytes behind the current position. Positions are
// found again by a hash of their first four bytes; a match of three bytes
// is looked for only at the newest position whose first three bytes share
// their hash, as farther ones seldom pay.
//
// The positions are kept in rows: each hash picks a row that holds its
// newest kRowEntries positions side by side, each with a byte of further
// hash bits, so that one look gives every candidate, those of other
// hashes are passed over without reading the window, and the row of the
// next position is fetched ahead (the search is bound by memory latency,
// not by comparing). A search tries at most kRowEntries candidates; the
// binary-tree finder serves deeper ones.
//
// Memory: the buffer (maxDistance, the look-ahead and room to slide, about
// half as much again), rows of 5 bytes a slot for half as many slots as
// maxDistance, and a small hash table for three bytes; never more however
// long the stream.
#pragma once

#include <cstdint>
#include <vector>

#include "cab/match_window.h"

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

  // The positions a row keeps, and so the deepest search: a deeper
  // chainDepth is taken as this.
  static constexpr uint32_t kRowEntries = 32;

  // Writes the matches at the current position to `matches`, each longer
  // and farther than the one before (so the last is the longest found; of
  // four bytes or more, the longest within the search depth),
  // no longer than `limit` nor the data available, and returns their count
  // (at most maxLength - kMinLength + 1). Then passes the position.
  uint32_t FindMatches(uint32_t limit, Match* matches);

  // Passes `count` positions (at most Available()) without searching them,
  // still remembering them for later searches.
  void Skip(uint32_t count);

 private:
  static constexpr uint32_t kHashedLength = 4;  // the bytes a row's hash covers
  // The row of a position's four bytes and the tag they have there.
  struct RowPlace {
    uint32_t row;
    uint8_t tag;
  };
  RowPlace RowOf(uint32_t position) const;
  void FetchRowAhead(uint32_t position) const;
  void Insert(uint32_t position);
  // Files every passed position that has its four bytes.
  void InsertPassed();
  // Adds the matches longer than `best` at the current position to
  // `matches` (holding `count`), raising best; returns the new count.
  uint32_t SearchRow(uint32_t maxLength, uint32_t reach, uint32_t& best, Match* matches, uint32_t count) const;

  MatchFinderSettings settings_;
  std::vector<uint32_t> head3_;  // newest position of each three-byte hash
  uint32_t shift3_;
  // kRowEntries slots a row, a ring that starts at its head with the newest.
  std::vector<uint32_t> rowPositions_;
  std::vector<uint8_t> rowTags_;
  std::vector<uint8_t> rowHeads_;
  uint32_t rowShift_;
  uint32_t inserted_ = 0;  // positions below this are in their rows
};

}  // namespace cab
