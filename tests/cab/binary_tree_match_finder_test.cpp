// The binary-tree match finder against a search of every earlier position:
// with a walk deep enough it must report only true matches in reach, of
// rising length and distance, the last the longest of four bytes or more
// (copies from the reach's far end too), whether the stream comes at once
// or in pieces that slide its buffer and reuse its links many times.
#include "cab/match/binary_tree_match_finder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace cab::test {
namespace {

struct TreeCase {
  std::string name;
  uint32_t maxDistance;
  uint32_t maxLength;
  uint32_t piece;  // bytes appended at a time; the whole stream when 0
  uint32_t streamSize;
  int alphabet;  // distinct byte values: few make long matches and deep trees
};

// Random bytes with copies of earlier stretches, some from beyond the
// reach, some from exactly its far end.
std::vector<uint8_t> MakeStream(const TreeCase& c) {
  std::mt19937 random(5);
  std::vector<uint8_t> data(c.streamSize);
  for (uint32_t i = 0; i < c.streamSize; ++i) {
    if (i > c.maxDistance && random() % 500 == 0) {
      const uint32_t from =
          random() % 2 == 0 ? i - c.maxDistance : static_cast<uint32_t>(random() % (i - 1));
      const uint32_t length =
          std::min<uint32_t>(static_cast<uint32_t>(random() % 400), c.streamSize - i);
      for (uint32_t k = 0; k < length; ++k) data[i + k] = data[from + k];
      i += length;
      if (i >= c.streamSize) break;
    }
    data[i] = static_cast<uint8_t>(random() % c.alphabet);
  }
  return data;
}

uint32_t CommonRun(const std::vector<uint8_t>& data, uint32_t position, uint32_t distance,
                   uint32_t limit) {
  uint32_t length = 0;
  while (length < limit && data[position + length] == data[position + length - distance]) ++length;
  return length;
}

uint32_t LongestByTryingAll(const std::vector<uint8_t>& data, uint32_t position, uint32_t reach,
                            uint32_t limit) {
  uint32_t best = 0;
  for (uint32_t distance = 1; distance <= reach; ++distance)
    best = std::max(best, CommonRun(data, position, distance, limit));
  return best < BinaryTreeMatchFinder::kMinLength ? 0 : best;
}

class BinaryTreeMatchFinderTest : public ::testing::TestWithParam<TreeCase> {};

TEST_P(BinaryTreeMatchFinderTest, ReportsTrueMatchesAndTheLongestInReach) {
  const TreeCase& c = GetParam();
  const std::vector<uint8_t> data = MakeStream(c);
  const auto size = static_cast<uint32_t>(data.size());
  const uint32_t piece = c.piece == 0 ? size : c.piece;
  BinaryTreeMatchFinder finder({c.maxDistance, c.maxLength, piece, 1u << 20, c.maxLength});
  std::vector<Match> matches(c.maxLength);
  uint32_t appended = 0;
  uint32_t position = 0;
  std::mt19937 random(3);
  while (position < size) {
    if (finder.Available() == 0) {
      const uint32_t bytes = std::min(piece, size - appended);
      finder.Append(data.data() + appended, bytes);
      appended += bytes;
    }
    const uint32_t reach = std::min(position, c.maxDistance);
    ASSERT_EQ(finder.Reach(), reach);
    // Now and then a stretch passed unreported, as inside a long match.
    if (random() % 8 == 0) {
      const uint32_t skip =
          std::min<uint32_t>(1 + static_cast<uint32_t>(random() % 40), finder.Available());
      finder.Skip(skip);
      position += skip;
      continue;
    }
    const uint32_t limit = std::min(c.maxLength, appended - position);
    const uint32_t count = finder.FindMatches(c.maxLength, matches.data());
    for (uint32_t i = 0; i < count; ++i) {
      const Match m = matches[i];
      ASSERT_LE(m.distance, reach) << "at " << position;
      ASSERT_LE(m.length, limit) << "at " << position;
      ASSERT_EQ(CommonRun(data, position, m.distance, m.length), m.length) << "at " << position;
      if (i > 0) {
        ASSERT_GT(m.length, matches[i - 1].length) << "at " << position;
        ASSERT_GT(m.distance, matches[i - 1].distance) << "at " << position;
      }
    }
    // Every earlier position is in its tree once maxLength bytes follow
    // the current one.
    if (appended - position >= c.maxLength) {
      const uint32_t longest = count == 0 ? 0 : matches[count - 1].length;
      const uint32_t expected = LongestByTryingAll(data, position, reach, limit);
      // Matches of two or three bytes are tried only at the newest
      // positions of their bytes.
      if (expected < 4) {
        ASSERT_LE(longest, expected) << "at " << position;
      } else {
        ASSERT_EQ(longest, expected) << "at " << position;
      }
    }
    ++position;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, BinaryTreeMatchFinderTest,
    ::testing::Values(
        // Runs of few values: deep trees, matches cut at the maximum length.
        TreeCase{"FewValuesWholeStream", 3000, 257, 0, 30000, 2},
        TreeCase{"TextLikeWholeStream", 1 << 12, 257, 0, 40000, 24},
        // A short maximum keeps whole-length matches from sorting the trees fully.
        TreeCase{"ShortMaximumWholeStream", 2048, 16, 0, 30000, 3},
        // The buffer slides every few thousand bytes and links are reused.
        TreeCase{"SlidingPieces", 1000, 257, 700, 60000, 256},
        TreeCase{"SlidingFewValues", 4096, 257, 4096, 80000, 4}),
    [](const auto& paramInfo) { return paramInfo.param.name; });

}  // namespace
}  // namespace cab::test
