// Finds the matches at each position of a stream as MatchFinder does, but
// keeps the positions in binary trees sorted by the bytes that follow them,
// one tree for each hash of four bytes: a search walks down from the
// newest position, and each step rules out a whole subtree instead of
// trying the next older position, so far matches are found that a chain of
// the same depth never reaches, and on redundant data the walk ends early.
// The search makes the position its tree's new root. Memory: the buffer
// (the reach, the look-ahead and half the reach of room to slide), two
// links of 4 bytes for each position of the reach rounded up to a power of
// two, and three hash tables, never more however long the stream.
#pragma once

#include <cstdint>
#include <vector>

#include "cab/match/match_window.h"

namespace cab {

class BinaryTreeMatchFinder : public MatchWindow {
 public:
  // The shortest match found; one this short only within kPairReach, as
  // farther ones cost more than their bytes as literals.
  static constexpr uint32_t kMinLength = 2;
  static constexpr uint32_t kPairReach = 256;

  // chainDepth limits the tree nodes a search visits. A position is sorted
  // into its tree once maxLength bytes follow it, so the look-ahead should
  // be longer than maxLength.
  explicit BinaryTreeMatchFinder(const MatchFinderSettings& settings);

  // Adds bytes after those appended before; the bytes not yet passed and
  // these together may not exceed the look-ahead.
  void Append(const uint8_t* data, uint32_t size);

  // Writes the matches at the current position to `matches`, each longer
  // and farther than the one before, no longer than `limit` nor the data
  // available, and returns their count (at most maxLength - kMinLength + 1).
  // With depth enough and niceLength at maxLength, the last is the longest
  // match of four bytes or more within reach, but for matches of positions
  // not yet sorted (a position within maxLength of the end of
  // the data appended is searched for but sorted into its tree only when
  // more bytes come; one with fewer than four bytes left is not searched).
  // Then passes the position.
  uint32_t FindMatches(uint32_t limit, Match* matches);

  // Passes `count` positions (at most Available()) without reporting their
  // matches; they are still sorted into their trees.
  void Skip(uint32_t count);

 private:
  static constexpr uint32_t kTripleLength = 3;
  static constexpr uint32_t kTreeKeyLength = 4;  // the bytes a tree's hash covers
  // The two links of a position: to the trees of the positions before it
  // whose bytes sort below and above its own.
  uint32_t* Links(uint32_t position) { return &links_[2 * Slot(position, linkMask_)]; }
  // Walks down the tree of a position (the current one, or one passed
  // before its bytes were all appended), adding the matches met on the way
  // to the `count` in `matches` when it is not null, and returns the count
  // then. With `sort`, the position becomes the tree's root.
  uint32_t Walk(uint32_t position, uint32_t limit, Match* matches, uint32_t count, bool sort);

  MatchFinderSettings settings_;
  std::vector<uint32_t> head2_;  // newest position of each two bytes
  std::vector<uint32_t> head3_;  // newest position of each three-byte hash
  std::vector<uint32_t> roots_;  // the root of each four-byte hash's tree: its newest position
  std::vector<uint32_t> links_;
  uint32_t linkMask_;
  uint32_t shift3_;
  uint32_t shift4_;
  uint32_t inserted_ = 0;  // positions below this are in their trees
};

}  // namespace cab
