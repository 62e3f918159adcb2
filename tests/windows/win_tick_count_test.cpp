/*
 * Checks the step that widens the 32-bit tick counter to 64 bits, first with fixed readings and
 * then against the running counter.
 */
#include "platform/win/tick_count_win.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace pellumbra {
namespace {

// The previous 64-bit count, the new 32-bit reading and the count that must follow.
struct TickCase {
  const char* name;
  uint64_t last;
  uint32_t now;
  uint64_t expected;
};

class ExtendTickCountTest : public ::testing::TestWithParam<TickCase> {};

TEST_P(ExtendTickCountTest, FollowsTheCounter) {
  EXPECT_EQ(ExtendTickCount(GetParam().last, GetParam().now), GetParam().expected);
}

constexpr uint64_t kWrap = uint64_t{1} << 32;

// A reading slightly behind the count is late, not a wrap: 0xFFFFFFF0 lies 36 ticks before kWrap +
// 20, so the count stays. Forty days are 3,456,000,000 ms, more than half the counter's range, and
// must still count as forward.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExtendTickCountTest,
    ::testing::Values(TickCase{"FirstReading", 0, 123456, 123456},
                      TickCase{"FirstReadingJustBeforeTheWrap", 0, 0xFFFFFFF0u, 0xFFFFFFF0u},
                      TickCase{"MovesOn", 1000, 1500, 1500},
                      TickCase{"CarriesTheWrap", 0xFFFFFF00u, 0x10, kWrap + 0x10},
                      TickCase{"CarriesTheSecondWrap", kWrap + 0xFFFFFFF0u, 5, 2 * kWrap + 5},
                      TickCase{"ALateReadingKeepsTheCount", kWrap + 20, 0xFFFFFFF0u, kWrap + 20},
                      TickCase{"ALongPauseStillMovesOn", 1000, 1000 + 40u * 24 * 3600 * 1000,
                               1000 + uint64_t{40} * 24 * 3600 * 1000}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

TEST(TickCount64Test, RunsWithTheSystemsCounter) {
  const uint64_t first = TickCount64();
  Sleep(20);
  const uint64_t second = TickCount64();
  // Asks for only 10 of the 20 ms, since the system's counter moves in coarse steps.
  EXPECT_GE(second, first + 10);
  EXPECT_LT(second - first, 5000u);
  // Its low half is the 32-bit counter.
  EXPECT_LT(GetTickCount() - static_cast<uint32_t>(TickCount64()), 1000u);
}

}  // namespace
}  // namespace pellumbra
