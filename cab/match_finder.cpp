#include "cab/match_finder.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "cab/common_length.h"

namespace cab {

// After a slide, half the reach (or the look-ahead) is room before the next.
MatchFinder::MatchFinder(const MatchFinderSettings& settings)
    : MatchWindow(settings.maxDistance, settings.lookahead, std::max(settings.lookahead, settings.maxDistance / 2)),
      settings_(settings) {
  settings_.chainDepth = std::min(settings.chainDepth, kRowEntries);
  const int bits3 = std::clamp(static_cast<int>(std::bit_width(settings.maxDistance)) - 3, 12, 16);
  head3_.assign(size_t{1} << bits3, kNone);
  shift3_ = 32 - static_cast<uint32_t>(bits3);
  // Slots for half the window: more rows cost more in the cache than the
  // matches they keep gain.
  const int rowBits = std::clamp(static_cast<int>(std::bit_width(settings.maxDistance)) - 6, 8, 16);
  rowPositions_.assign(size_t{kRowEntries} << rowBits, kNone);
  rowTags_.assign(size_t{kRowEntries} << rowBits, 0);
  rowHeads_.assign(size_t{1} << rowBits, 0);
  rowShift_ = 32 - static_cast<uint32_t>(rowBits);
}

MatchFinder::RowPlace MatchFinder::RowOf(uint32_t position) const {
  const uint32_t hash = Hash4(position, 0);
  return {hash >> rowShift_, static_cast<uint8_t>(hash >> (rowShift_ - 8))};
}

// Rows are most often wanted soon and far from the cache: their fetch
// starts while other work goes on.
void MatchFinder::FetchRowAhead(uint32_t position) const {
  const size_t first = size_t{RowOf(position).row} * kRowEntries;
  __builtin_prefetch(rowTags_.data() + first);
  __builtin_prefetch(rowPositions_.data() + first);
  __builtin_prefetch(rowPositions_.data() + first + kRowEntries / 2);
  __builtin_prefetch(&head3_[Hash3(position, shift3_)]);
}

void MatchFinder::Insert(uint32_t position) {
  head3_[Hash3(position, shift3_)] = position;
  const RowPlace place = RowOf(position);
  uint8_t& head = rowHeads_[place.row];
  head = static_cast<uint8_t>((head - 1) & (kRowEntries - 1));
  const size_t slot = size_t{place.row} * kRowEntries + head;
  rowPositions_[slot] = position;
  rowTags_[slot] = place.tag;
}

void MatchFinder::InsertPassed() {
  constexpr uint32_t kAhead = 8;
  for (; inserted_ < cursor_ && inserted_ + kHashedLength <= end_; ++inserted_) {
    if (inserted_ + kAhead < cursor_ && inserted_ + kAhead + kHashedLength <= end_)
      FetchRowAhead(inserted_ + kAhead);
    Insert(inserted_);
  }
}

void MatchFinder::Append(const uint8_t* data, uint32_t size) {
  if (const uint32_t delta = Put(data, size); delta != 0) {
    inserted_ = std::max(inserted_, delta) - delta;
    Rebase(head3_, delta);
    Rebase(rowPositions_, delta);
  }
  InsertPassed();
}

uint32_t MatchFinder::FindMatches(uint32_t limit, Match* matches) {
  const uint32_t maxLength = std::min({limit, settings_.maxLength, Available()});
  uint32_t count = 0;
  if (inserted_ == cursor_ && maxLength >= kMinLength) {
    const uint32_t reach = Reach();
    uint32_t best = kMinLength - 1;
    // The newest position with the same three-byte hash is at least as
    // near as any other: its match comes first.
    const uint32_t near = head3_[Hash3(cursor_, shift3_)];
    if (near < cursor_ && cursor_ - near <= reach) {
      const uint32_t length = CommonLength(buffer_.data() + near, Current(), maxLength);
      if (length > best) {
        best = length;
        matches[count++] = Match{length, cursor_ - near};
      }
    }
    if (best < maxLength && best < settings_.niceLength && cursor_ + kHashedLength <= end_) {
      count = SearchRow(maxLength, reach, best, matches, count);
    }
  }
  if (inserted_ == cursor_ && cursor_ + kHashedLength <= end_) {
    Insert(cursor_);
    ++inserted_;
  }
  Pass(1);
  // The next search is most often at the next position.
  if (cursor_ + kHashedLength <= end_) FetchRowAhead(cursor_);
  return count;
}

uint32_t MatchFinder::SearchRow(uint32_t maxLength, uint32_t reach, uint32_t& best, Match* matches,
                                uint32_t count) const {
  static_assert(kRowEntries == 32, "a row's tags are read as four words into a 32-bit mask");
  const uint8_t* current = Current();
  const RowPlace place = RowOf(cursor_);
  const size_t first = size_t{place.row} * kRowEntries;
  const uint32_t head = rowHeads_[place.row];
  // The slots holding the tag, eight at a time: the zero bytes of the word
  // xor the tag in every byte. The borrow may flag a byte after a true one
  // falsely; comparing the bytes weeds that out.
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
  uint32_t found = 0;
  for (uint32_t part = 0; part < kRowEntries; part += 8) {
    uint64_t word;
    std::memcpy(&word, rowTags_.data() + first + part, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);  // first slot low
    word ^= kOnes * place.tag;
    const uint64_t zeros = (word - kOnes) & ~word & kHighs;
    // Each flagged byte's high bit into one bit a slot, by a product that
    // gathers them in its top byte without carries.
    found |= static_cast<uint32_t>(((zeros >> 7) * 0x0102040810204080ull) >> 56) << part;
  }
  // Newest first, as many as the search goes deep.
  found = std::rotr(found, static_cast<int>(head));
  for (uint32_t tries = settings_.chainDepth; found != 0 && tries > 0; found &= found - 1, --tries) {
    const uint32_t slot = (head + static_cast<uint32_t>(std::countr_zero(found))) & (kRowEntries - 1);
    const uint32_t candidate = rowPositions_[first + slot];
    // The rest of the row is older still.
    if (candidate >= cursor_ || cursor_ - candidate > reach) break;
    const uint8_t* earlier = buffer_.data() + candidate;
    if (earlier[best] == current[best]) {
      const uint32_t length = CommonLength(earlier, current, maxLength);
      if (length > best) {
        best = length;
        matches[count++] = Match{length, cursor_ - candidate};
        if (length >= settings_.niceLength || length == maxLength) break;
      }
    }
  }
  return count;
}

void MatchFinder::Skip(uint32_t count) {
  Pass(count);
  InsertPassed();
}

}  // namespace cab
