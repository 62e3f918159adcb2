// The length of the common run of two byte strings, compared a word at a
// time: the inner loop of the match finders.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace cab {

// The length of the common prefix of a and b, at most limit.
inline uint32_t CommonLength(const uint8_t* a, const uint8_t* b, uint32_t limit) {
  uint32_t length = 0;
  while (length + 8 <= limit) {
    uint64_t x, y;
    std::memcpy(&x, a + length, sizeof x);
    std::memcpy(&y, b + length, sizeof y);
    if (x != y) {
      const uint64_t difference = x ^ y;
      const int firstDifferent = std::endian::native == std::endian::little
                                     ? std::countr_zero(difference)
                                     : std::countl_zero(difference);
      return length + static_cast<uint32_t>(firstDifferent) / 8;
    }
    length += 8;
  }
  while (length < limit && a[length] == b[length]) ++length;
  return length;
}

}  // namespace cab
