#include "cab/match/match_finder.h"

#include <algorithm>
#include <bit>

#include "cab/match/common_length.h"

namespace cab {

namespace {

// The chains link only the newest positions, as many as a search of the
// given depth may use (all of them when it is deep): the heads still reach
// over the whole window, and the links stay in the cache.
uint32_t ChainSize(const MatchFinderSettings& settings) {
  const uint32_t wholeReach = std::bit_ceil(settings.maxDistance + 1);
  const uint64_t searched = uint64_t{std::max(settings.chainDepth, 1u)} << 12;
  return static_cast<uint32_t>(std::min<uint64_t>(
      wholeReach, std::bit_ceil(std::max<uint64_t>(searched, uint64_t{1} << 16))));
}

}  // namespace

MatchFinder::MatchFinder(const MatchFinderSettings& settings)
    : MatchWindow(settings.maxDistance, settings.lookahead),
      settings_(settings),
      chainMask_(ChainSize(settings) - 1) {
  chain_.assign(size_t{chainMask_} + 1, kNone);
  const int bits4 = std::clamp(static_cast<int>(std::bit_width(settings.maxDistance)) - 3, 12, 18);
  const int bits3 = std::min(bits4, 16);
  head3_.assign(size_t{1} << bits3, kNone);
  head4_.assign(size_t{1} << bits4, kNone);
  shift3_ = 32 - static_cast<uint32_t>(bits3);
  shift4_ = 32 - static_cast<uint32_t>(bits4);
}

void MatchFinder::Insert(uint32_t position) {
  head3_[Hash3(position, shift3_)] = position;
  uint32_t& head = head4_[Hash4(position, shift4_)];
  chain_[Slot(position, chainMask_)] = head;
  head = position;
}

void MatchFinder::InsertPassed() {
  for (; inserted_ < cursor_ && inserted_ + kChainedLength <= end_; ++inserted_) Insert(inserted_);
}

void MatchFinder::Append(const uint8_t* data, uint32_t size) {
  if (const uint32_t delta = Put(data, size); delta != 0) {
    inserted_ = std::max(inserted_, delta) - delta;
    Rebase(head3_, delta);
    Rebase(head4_, delta);
    Rebase(chain_, delta);
  }
  InsertPassed();
}

uint32_t MatchFinder::FindMatches(uint32_t limit, Match* matches) {
  const uint32_t maxLength = std::min({limit, settings_.maxLength, Available()});
  uint32_t count = 0;
  if (inserted_ == cursor_ && maxLength >= kMinLength) {
    const uint8_t* current = Current();
    const uint32_t reach = Reach();
    uint32_t best = kMinLength - 1;
    // The newest position with the same three-byte hash is at least as
    // near as any the chain holds: its match comes first.
    const uint32_t near = head3_[Hash3(cursor_, shift3_)];
    if (near < cursor_ && cursor_ - near <= reach) {
      const uint32_t length = CommonLength(buffer_.data() + near, current, maxLength);
      if (length > best) {
        best = length;
        matches[count++] = Match{length, cursor_ - near};
      }
    }
    if (best < maxLength && best < settings_.niceLength && cursor_ + kChainedLength <= end_) {
      uint32_t candidate = head4_[Hash4(cursor_, shift4_)];
      for (uint32_t tries = settings_.chainDepth; tries > 0; --tries) {
        if (candidate >= cursor_ || cursor_ - candidate > reach) break;
        const uint8_t* earlier = buffer_.data() + candidate;
        // A longer match must agree at the best length's end; testing that
        // byte first rejects most candidates at once.
        if (earlier[best] == current[best]) {
          const uint32_t length = CommonLength(earlier, current, maxLength);
          if (length > best) {
            best = length;
            matches[count++] = Match{length, cursor_ - candidate};
            if (length >= settings_.niceLength || length == maxLength) break;
          }
        }
        // Farther back than the chains, a link may have been reused.
        if (cursor_ - candidate > chainMask_) break;
        candidate = chain_[Slot(candidate, chainMask_)];
      }
    }
  }
  if (inserted_ == cursor_ && cursor_ + kChainedLength <= end_) {
    Insert(cursor_);
    ++inserted_;
  }
  Pass(1);
  return count;
}

void MatchFinder::Skip(uint32_t count) {
  Pass(count);
  InsertPassed();
}

}  // namespace cab
