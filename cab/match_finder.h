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
  // Search effort: how many earlier positions of the same hash are tried,
  // and a length at which the search stops as good enough.
  uint32_t chainDepth;
  uint32_t niceLength;
};

class MatchFinder {
 public:
  // The shortest match found (shorter ones are the caller's own business,
  // such as repeated offsets).
  static constexpr uint32_t kMinLength = 3;

  explicit MatchFinder(const MatchFinderSettings& settings);

  // Adds bytes after those appended before; the bytes not yet passed and
  // these together may not exceed the look-ahead.
  void Append(const uint8_t* data, uint32_t size);

  // The byte at the current position and the count from there to the end
  // of the data appended.
  const uint8_t* Current() const { return buffer_.data() + cursor_; }
  uint32_t Available() const { return end_ - cursor_; }
  // How far back the data of the stream reaches from the current position
  // (at most maxDistance).
  uint32_t Reach() const;

  // Writes the matches at the current position to `matches`, each longer
  // and farther than the one before (so the last is the longest found; of
  // four bytes or more, the longest within the chain depth),
  // no longer than `limit` nor the data available, and returns their count
  // (at most maxLength - kMinLength + 1). Then passes the position.
  uint32_t FindMatches(uint32_t limit, Match* matches);

  // Passes `count` positions (at most Available()) without searching them,
  // still remembering them for later searches.
  void Skip(uint32_t count);

  // The length of the common run of bytes at the current position and
  // `distance` bytes before it (distance at most Reach()), at most `limit`
  // and the data available.
  uint32_t MatchLength(uint32_t distance, uint32_t limit) const;

 private:
  static constexpr uint32_t kNone = UINT32_MAX;
  static constexpr uint32_t kChainedLength = 4;  // the bytes a chain's hash covers
  uint32_t Hash3(uint32_t position) const;
  uint32_t Hash4(uint32_t position) const;
  void Insert(uint32_t position);
  // Links every passed position that has its four bytes into its chain.
  void InsertPassed();
  void Slide();

  MatchFinderSettings settings_;
  std::vector<uint8_t> buffer_;
  std::vector<uint32_t> head3_;  // newest position of each three-byte hash
  std::vector<uint32_t> head4_;  // newest position of each four-byte hash
  std::vector<uint32_t> chain_;  // position & chainMask_ -> the previous one of its four-byte hash
  uint32_t chainMask_;
  uint32_t shift3_;
  uint32_t shift4_;
  uint32_t cursor_ = 0;    // the current position, in the buffer
  uint32_t end_ = 0;       // the end of the data appended, in the buffer
  uint32_t inserted_ = 0;  // positions below this are in their chains
  uint64_t passed_ = 0;    // positions passed since the start of the stream
};

}  // namespace cab
