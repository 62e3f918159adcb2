// Allocation callbacks for decoder tests: they count what is live and can be
// told to fail from a given allocation on.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace cab::test {

struct CountingAllocator {
  static inline int live = 0;
  static inline int made = 0;
  static inline int failFrom = -1;  // index of the first allocation to fail; -1 never
  static inline std::vector<uint32_t> sizes;

  static void Start(int failingFrom = -1) {
    live = 0;
    made = 0;
    failFrom = failingFrom;
    sizes.clear();
  }
  static void* Allocate(uint32_t byteCount) {
    if (failFrom >= 0 && made >= failFrom) return nullptr;
    ++made;
    ++live;
    sizes.push_back(byteCount);
    return std::malloc(byteCount);
  }
  static void Release(void* memory) {
    if (memory != nullptr) --live;
    std::free(memory);
  }
};

}  // namespace cab::test
