#include "cab/match/match_window.h"

#include <algorithm>
#include <cstring>

namespace cab {

MatchWindow::MatchWindow(uint32_t maxDistance, uint32_t lookahead)
    : maxDistance_(maxDistance),
      buffer_(size_t{maxDistance} + lookahead + std::max(lookahead, maxDistance / 2)) {}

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

void MatchWindow::Rebase(std::vector<uint32_t>& table, uint32_t delta) {
  for (uint32_t& position : table)
    position = position == kNone || position < delta ? kNone : position - delta;
}

}  // namespace cab
