#include "cab/match_window.h"

#include <algorithm>
#include <cstring>

#include "cab/common_length.h"

namespace cab {

MatchWindow::MatchWindow(uint32_t maxDistance, uint32_t lookahead, uint32_t room)
    : maxDistance_(maxDistance), buffer_(size_t{maxDistance} + lookahead + room) {}

uint32_t MatchWindow::Reach() const { return static_cast<uint32_t>(std::min<uint64_t>(passed_, maxDistance_)); }

uint32_t MatchWindow::MatchLength(uint32_t distance, uint32_t limit) const {
  const uint8_t* current = Current();
  return CommonLength(current - distance, current, std::min(limit, Available()));
}

uint32_t MatchWindow::Put(const uint8_t* data, uint32_t size) {
  uint32_t delta = 0;
  if (end_ + size > buffer_.size()) {
    delta = cursor_ - std::min(cursor_, maxDistance_);
    std::memmove(buffer_.data(), buffer_.data() + delta, end_ - delta);
    cursor_ -= delta;
    end_ -= delta;
    slid_ += delta;
  }
  std::memcpy(buffer_.data() + end_, data, size);
  end_ += size;
  return delta;
}

uint32_t MatchWindow::Hash3(uint32_t position, uint32_t shift) const {
  const uint8_t* bytes = buffer_.data() + position;
  const uint32_t key = bytes[0] | bytes[1] << 8 | bytes[2] << 16;
  return (key * 2654435761u) >> shift;
}

uint32_t MatchWindow::Hash4(uint32_t position, uint32_t shift) const {
  uint32_t key;
  std::memcpy(&key, buffer_.data() + position, sizeof key);
  return (key * 2654435761u) >> shift;
}

void MatchWindow::Rebase(std::vector<uint32_t>& table, uint32_t delta) {
  for (uint32_t& position : table) position = position == kNone || position < delta ? kNone : position - delta;
}

}  // namespace cab
