// The match finder against a search of every earlier position: with a
// chain deep enough to try them all it must find the longest match of four
// bytes or more within reach (one of three only at the newest position of
// its hash), report only true matches of rising length, and keep doing so
// after its buffer has slid many times.
#include "cab/match/match_finder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace cab::test {
namespace {

struct FinderCase {
  std::string name;
  uint32_t maxDistance;
  uint32_t maxLength;
  uint32_t piece;  // bytes appended at a time
  uint32_t streamSize;
  int alphabet;  // distinct byte values: few make long matches
};

std::vector<uint8_t> MakeStream(const FinderCase& c) {
  std::mt19937 random(7);
  std::vector<uint8_t> data(c.streamSize);
  for (uint32_t i = 0; i < c.streamSize; ++i) {
    // Copies of earlier stretches, some from beyond the reach.
    if (i > 600 && random() % 400 == 0) {
      const uint32_t from = static_cast<uint32_t>(random() % (i - 1));
      const uint32_t length =
          std::min<uint32_t>(static_cast<uint32_t>(random() % 600), c.streamSize - i);
      for (uint32_t k = 0; k < length; ++k) data[i + k] = data[from + k];
      i += length;
      if (i >= c.streamSize) break;
    }
    data[i] = static_cast<uint8_t>(random() % c.alphabet);
  }
  return data;
}

// The longest match at `position` by trying every distance in reach.
uint32_t LongestByTryingAll(const std::vector<uint8_t>& data, uint32_t position, uint32_t end,
                            uint32_t reach, uint32_t maxLength) {
  uint32_t best = 0;
  const uint32_t limit = std::min(maxLength, end - position);
  for (uint32_t distance = 1; distance <= reach; ++distance) {
    uint32_t length = 0;
    while (length < limit && data[position + length] == data[position + length - distance])
      ++length;
    best = std::max(best, length);
  }
  return best < MatchFinder::kMinLength ? 0 : best;
}

class MatchFinderTest : public ::testing::TestWithParam<FinderCase> {};

TEST_P(MatchFinderTest, FindsTheLongestMatchInReach) {
  const FinderCase& c = GetParam();
  const std::vector<uint8_t> data = MakeStream(c);
  MatchFinder finder({c.maxDistance, c.maxLength, c.piece, 1u << 20, c.maxLength});
  std::vector<Match> matches(c.maxLength);
  uint32_t appended = 0;
  uint32_t position = 0;
  std::mt19937 random(11);
  while (position < data.size()) {
    if (finder.Available() == 0) {
      const uint32_t piece =
          std::min<uint32_t>(c.piece, static_cast<uint32_t>(data.size()) - appended);
      finder.Append(data.data() + appended, piece);
      appended += piece;
    }
    ASSERT_EQ(finder.Reach(), std::min(position, c.maxDistance));
    // Now and then a stretch passed unsearched, as after a match.
    if (random() % 8 == 0) {
      const uint32_t skip =
          std::min<uint32_t>(1 + static_cast<uint32_t>(random() % 40), finder.Available());
      finder.Skip(skip);
      position += skip;
      continue;
    }
    const uint32_t count = finder.FindMatches(c.maxLength, matches.data());
    const uint32_t expected = LongestByTryingAll(data, position, appended,
                                                 std::min(position, c.maxDistance), c.maxLength);
    const uint32_t longest = count == 0 ? 0 : matches[count - 1].length;
    if (expected == MatchFinder::kMinLength) {
      ASSERT_LE(longest, expected) << "at " << position;
    } else {
      ASSERT_EQ(longest, expected) << "at " << position;
    }
    for (uint32_t i = 0; i < count; ++i) {
      const Match m = matches[i];
      ASSERT_LE(m.distance, std::min(position, c.maxDistance));
      ASSERT_TRUE(std::equal(data.begin() + position, data.begin() + position + m.length,
                             data.begin() + position - m.distance))
          << "at " << position;
      if (i > 0) {
        ASSERT_GT(m.length, matches[i - 1].length);
        ASSERT_GT(m.distance, matches[i - 1].distance);
      }
    }
    ++position;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, MatchFinderTest,
    ::testing::Values(
        // The buffer slides every few thousand bytes; matches reach only 1000 back.
        FinderCase{"SmallReachManySlides", 1000, 258, 700, 60000, 4},
        // Long runs of few values, cut at a short maximum.
        FinderCase{"ShortMaximumLength", 4096, 16, 4096, 30000, 2},
        // Appended a byte at a time: positions wait for their third byte.
        FinderCase{"BytewisePieces", 2048, 258, 1, 20000, 3},
        FinderCase{"TextLikeAlphabet", 1 << 13, 257, 32768, 40000, 24}),
    [](const auto& paramInfo) { return paramInfo.param.name; });

// The window both finders search through.
TEST(MatchWindow, MatchLengthComparesAtAnyDistanceUpToTheLimit) {
  const std::vector<uint8_t> data = {1, 2, 3, 1, 2, 3, 1, 2, 9};
  MatchFinder finder({64, 258, 64, 8, 258});
  finder.Append(data.data(), static_cast<uint32_t>(data.size()));
  finder.Skip(3);
  EXPECT_EQ(finder.MatchLength(3, 100), 5u);
  EXPECT_EQ(finder.MatchLength(3, 4), 4u);
  EXPECT_EQ(finder.MatchLength(2, 100), 0u);
}

}  // namespace
}  // namespace cab::test
