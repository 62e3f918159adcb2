#include "cab/match/binary_tree_match_finder.h"

#include <algorithm>
#include <bit>

#include "cab/match/common_length.h"

namespace cab {

BinaryTreeMatchFinder::BinaryTreeMatchFinder(const MatchFinderSettings& settings)
    : MatchWindow(settings.maxDistance, settings.lookahead), settings_(settings) {
  // A position's links are kept while it is in reach: the link table
  // covers the reach, and a walk stops at the first node out of it.
  const uint32_t linked = std::bit_ceil(settings.maxDistance + 1);
  linkMask_ = linked - 1;
  links_.assign(size_t{2} * linked, kNone);
  const int bits4 = std::clamp(static_cast<int>(std::bit_width(settings.maxDistance)) - 1, 12, 20);
  const int bits3 = std::min(bits4, 16);
  head3_.assign(size_t{1} << bits3, kNone);
  head2_.assign(size_t{1} << 16, kNone);
  roots_.assign(size_t{1} << bits4, kNone);
  shift3_ = 32 - static_cast<uint32_t>(bits3);
  shift4_ = 32 - static_cast<uint32_t>(bits4);
}

void BinaryTreeMatchFinder::Append(const uint8_t* data, uint32_t size) {
  if (const uint32_t delta = Put(data, size); delta != 0) {
    inserted_ =
        std::max(inserted_, delta) - delta;  // positions still waiting that slid out are dropped
    Rebase(head3_, delta);
    Rebase(head2_, delta);
    Rebase(roots_, delta);
    Rebase(links_, delta);
  }
  // Positions searched before their bytes were all there take their places
  // now, still the newest in their trees.
  for (; inserted_ < cursor_ && inserted_ + settings_.maxLength <= end_; ++inserted_)
    Walk(inserted_, 0, nullptr, 0, true);
}

uint32_t BinaryTreeMatchFinder::Walk(uint32_t position, uint32_t limit, Match* matches,
                                     uint32_t count, bool sort) {
  const uint32_t compareLimit = std::min(settings_.maxLength, end_ - position);
  const uint32_t reportLimit = std::min(limit, compareLimit);
  const uint8_t* current = buffer_.data() + position;
  const uint32_t reach = static_cast<uint32_t>(
      std::min<uint64_t>(passed_ - (cursor_ - position), settings_.maxDistance));
  auto report = [&](uint32_t length, uint32_t candidate) {
    length = std::min(length, reportLimit);
    if (length < kTripleLength || (count != 0 && length <= matches[count - 1].length)) return;
    // A longer match as near as those before makes them useless.
    const uint32_t distance = position - candidate;
    while (count != 0 && matches[count - 1].distance >= distance) --count;
    matches[count++] = Match{length, distance};
  };

  // The walks are bound by memory latency: the next position's root is
  // fetched while this one walks.
  if (compareLimit > kTreeKeyLength) __builtin_prefetch(&roots_[Hash4(position + 1, shift4_)]);
  uint32_t& root = roots_[Hash4(position, shift4_)];
  uint32_t candidate = root;
  if (sort) root = position;
  // Where the next node met below or above the position's bytes goes, and
  // how long a prefix all nodes on that side share with them.
  uint32_t* below = Links(position);
  uint32_t* above = below + 1;
  uint32_t belowLength = 0, aboveLength = 0;
  for (uint32_t depth = settings_.chainDepth;; --depth) {
    if (candidate == kNone || position - candidate > reach || depth == 0) {
      if (sort) *below = *above = kNone;
      break;
    }
    const uint8_t* earlier = buffer_.data() + candidate;
    uint32_t length = std::min(belowLength, aboveLength);
    length += CommonLength(earlier + length, current + length, compareLimit - length);
    if (matches != nullptr) report(length, candidate);
    uint32_t* candidateLinks = Links(candidate);
    if (length == compareLimit || length >= settings_.niceLength) {
      // As good as the candidate: the position takes its place and its subtrees.
      if (sort) {
        *below = candidateLinks[0];
        *above = candidateLinks[1];
      }
      break;
    }
    if (earlier[length] < current[length]) {
      if (sort) *below = candidate;
      below = candidateLinks + 1;
      belowLength = length;
      candidate = *below;
    } else {
      if (sort) *above = candidate;
      above = candidateLinks;
      aboveLength = length;
      candidate = *above;
    }
  }
  return count;
}

uint32_t BinaryTreeMatchFinder::FindMatches(uint32_t limit, Match* matches) {
  uint32_t count = 0;
  if (Available() >= kTreeKeyLength) {
    // A position is sorted by all of its maxLength bytes, or waits for them:
    // sorted by fewer, it would stand in its tree in the wrong place for
    // the positions that match it longer.
    const bool sort = inserted_ == cursor_ && Available() >= settings_.maxLength;
    // The newest positions with the same two bytes and with the same
    // three-byte hash are at least as near as any in the tree (but for
    // those sorted late): their matches come first.
    const uint32_t reportLimit = std::min({limit, settings_.maxLength, Available()});
    auto nearest = [&](uint32_t& newest, uint32_t reach, uint32_t shortest) {
      if (matches != nullptr && newest != kNone && cursor_ - newest <= reach) {
        const uint32_t length = CommonLength(buffer_.data() + newest, Current(), reportLimit);
        if (length >= shortest && (count == 0 || length > matches[count - 1].length))
          matches[count++] = Match{length, cursor_ - newest};
      }
      newest = cursor_;
    };
    nearest(head2_[buffer_[cursor_] | buffer_[cursor_ + 1] << 8], std::min(Reach(), kPairReach),
            kMinLength);
    nearest(head3_[Hash3(cursor_, shift3_)], Reach(), kTripleLength);
    count = Walk(cursor_, limit, matches, count, sort);
    if (sort) ++inserted_;
  }
  Pass(1);
  return count;
}

void BinaryTreeMatchFinder::Skip(uint32_t count) {
  for (uint32_t k = 0; k < count; ++k) FindMatches(0, nullptr);
}

}  // namespace cab
