#include "cab/match_finder.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "cab/common_length.h"

namespace cab {

MatchFinder::MatchFinder(const MatchFinderSettings& settings) : settings_(settings) {
  // The chains link only the newest positions, as many as a search of the
  // given depth may use (all of them when it is deep): the heads still
  // reach over the whole window, and the links stay in the cache.
  const uint32_t wholeReach = std::bit_ceil(settings.maxDistance + 1);
  const uint64_t searched = uint64_t{std::max(settings.chainDepth, 1u)} << 12;
  const uint32_t chainSize = static_cast<uint32_t>(std::min<uint64_t>(
      wholeReach, std::bit_ceil(std::max<uint64_t>(searched, uint64_t{1} << 16))));
  chainMask_ = chainSize - 1;
  // Sliding moves whole multiples of the chain's size, so that a kept
  // position's link stays where it was; after a slide the reach, up to one
  // chain's size and the look-ahead are kept, and the room left takes at
  // least a chain's size and half the reach before the next.
  const uint64_t room = std::max<uint64_t>(chainSize, (settings.maxDistance / 2 + chainMask_) & ~uint64_t{chainMask_});
  buffer_.resize(size_t{settings.maxDistance} + chainSize + settings.lookahead + room);
  chain_.assign(chainSize, kNone);
  const int bits4 = std::clamp(static_cast<int>(std::bit_width(settings.maxDistance)) - 3, 12, 18);
  const int bits3 = std::min(bits4, 16);
  head3_.assign(size_t{1} << bits3, kNone);
  head4_.assign(size_t{1} << bits4, kNone);
  shift3_ = 32 - static_cast<uint32_t>(bits3);
  shift4_ = 32 - static_cast<uint32_t>(bits4);
}

uint32_t MatchFinder::Reach() const {
  return static_cast<uint32_t>(std::min<uint64_t>(passed_, settings_.maxDistance));
}

uint32_t MatchFinder::Hash3(uint32_t position) const {
  const uint8_t* bytes = buffer_.data() + position;
  const uint32_t key = bytes[0] | bytes[1] << 8 | bytes[2] << 16;
  return (key * 2654435761u) >> shift3_;
}

uint32_t MatchFinder::Hash4(uint32_t position) const {
  uint32_t key;
  std::memcpy(&key, buffer_.data() + position, sizeof key);
  return (key * 2654435761u) >> shift4_;
}

void MatchFinder::Insert(uint32_t position) {
  head3_[Hash3(position)] = position;
  uint32_t& head = head4_[Hash4(position)];
  chain_[position & chainMask_] = head;
  head = position;
}

void MatchFinder::InsertPassed() {
  for (; inserted_ < cursor_ && inserted_ + kChainedLength <= end_; ++inserted_) Insert(inserted_);
}

void MatchFinder::Slide() {
  const uint32_t chainSize = chainMask_ + 1;
  const uint32_t keepFrom = cursor_ - std::min(cursor_, settings_.maxDistance);
  const uint32_t delta = keepFrom / chainSize * chainSize;
  if (delta == 0) return;
  std::memmove(buffer_.data(), buffer_.data() + delta, end_ - delta);
  cursor_ -= delta;
  end_ -= delta;
  inserted_ -= delta;
  auto rebase = [delta](uint32_t& position) { position = position == kNone || position < delta ? kNone : position - delta; };
  std::for_each(head3_.begin(), head3_.end(), rebase);
  std::for_each(head4_.begin(), head4_.end(), rebase);
  std::for_each(chain_.begin(), chain_.end(), rebase);
}

void MatchFinder::Append(const uint8_t* data, uint32_t size) {
  if (end_ + size > buffer_.size()) Slide();
  std::memcpy(buffer_.data() + end_, data, size);
  end_ += size;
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
    const uint32_t near = head3_[Hash3(cursor_)];
    if (near < cursor_ && cursor_ - near <= reach) {
      const uint32_t length = CommonLength(buffer_.data() + near, current, maxLength);
      if (length > best) {
        best = length;
        matches[count++] = Match{length, cursor_ - near};
      }
    }
    if (best < maxLength && best < settings_.niceLength && cursor_ + kChainedLength <= end_) {
      uint32_t candidate = head4_[Hash4(cursor_)];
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
        candidate = chain_[candidate & chainMask_];
      }
    }
  }
  if (inserted_ == cursor_ && cursor_ + kChainedLength <= end_) {
    Insert(cursor_);
    ++inserted_;
  }
  ++cursor_;
  ++passed_;
  return count;
}

void MatchFinder::Skip(uint32_t count) {
  cursor_ += count;
  passed_ += count;
  InsertPassed();
}

uint32_t MatchFinder::MatchLength(uint32_t distance, uint32_t limit) const {
  const uint8_t* current = Current();
  return CommonLength(current - distance, current, std::min(limit, Available()));
}

}  // namespace cab
