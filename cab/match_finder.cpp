#include "cab/match_finder.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace cab {
namespace {

// The length of the common prefix of a and b, at most limit; compares a
// word at a time.
uint32_t CommonLength(const uint8_t* a, const uint8_t* b, uint32_t limit) {
  uint32_t length = 0;
  while (length + 8 <= limit) {
    uint64_t x, y;
    std::memcpy(&x, a + length, sizeof x);
    std::memcpy(&y, b + length, sizeof y);
    if (x != y) {
      const uint64_t difference = x ^ y;
      const int firstDifferent = std::endian::native == std::endian::little ? std::countr_zero(difference)
                                                                             : std::countl_zero(difference);
      return length + static_cast<uint32_t>(firstDifferent) / 8;
    }
    length += 8;
  }
  while (length < limit && a[length] == b[length]) ++length;
  return length;
}

}  // namespace

MatchFinder::MatchFinder(const MatchFinderSettings& settings) : settings_(settings) {
  const uint32_t chainSize = std::bit_ceil(settings.maxDistance + 1);
  chainMask_ = chainSize - 1;
  // Sliding keeps whole multiples of the chain's size, so that a kept
  // position's link stays where it was: after a slide up to one chain's
  // size plus the reach is kept, and the next slide comes a chain's size
  // of data later.
  buffer_.resize(size_t{2} * chainSize + settings.lookahead);
  chain_.assign(chainSize, kNone);
  const int hashBits = std::clamp(static_cast<int>(std::bit_width(settings.maxDistance)) - 1, 12, 17);
  head_.assign(size_t{1} << hashBits, kNone);
  hashShift_ = 32 - static_cast<uint32_t>(hashBits);
}

uint32_t MatchFinder::Reach() const {
  return static_cast<uint32_t>(std::min<uint64_t>(passed_, settings_.maxDistance));
}

uint32_t MatchFinder::Hash(uint32_t position) const {
  const uint8_t* bytes = buffer_.data() + position;
  const uint32_t key = bytes[0] | bytes[1] << 8 | bytes[2] << 16;
  return (key * 2654435761u) >> hashShift_;
}

void MatchFinder::InsertPassed() {
  for (; inserted_ < cursor_ && inserted_ + kMinLength <= end_; ++inserted_) {
    uint32_t& head = head_[Hash(inserted_)];
    chain_[inserted_ & chainMask_] = head;
    head = inserted_;
  }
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
  std::for_each(head_.begin(), head_.end(), rebase);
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
  if (inserted_ == cursor_ && cursor_ + kMinLength <= end_) {
    uint32_t& head = head_[Hash(cursor_)];
    if (maxLength >= kMinLength) {
      const uint8_t* current = Current();
      const uint32_t reach = Reach();
      uint32_t best = kMinLength - 1;
      uint32_t candidate = head;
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
        candidate = chain_[candidate & chainMask_];
      }
    }
    chain_[cursor_ & chainMask_] = head;
    head = cursor_;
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
