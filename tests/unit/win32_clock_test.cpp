#include <windows.h>

#include <gtest/gtest.h>

#include "clock.h"

namespace plumbline {
namespace {

// The clock is the unbiased interrupt time, which leaves out sleep; QueryPerformanceCounter,
// which counts it, would show a night asleep as time at the desk. Neither can be put to sleep
// here, so this checks that the program's clock reads the unbiased time, in 100 ns units.
TEST(Win32MonotonicClock, ReadsTheUnbiasedInterruptTime) {
  ULONGLONG before = 0, after = 0;
  ASSERT_TRUE(QueryUnbiasedInterruptTime(&before));
  const double clock = monotonic_seconds();
  ASSERT_TRUE(QueryUnbiasedInterruptTime(&after));
  // The coarse call moves at the timer tick: allow a few ticks either side.
  EXPECT_GE(clock, static_cast<double>(before) * 1e-7 - 0.05);
  EXPECT_LE(clock, static_cast<double>(after) * 1e-7 + 0.05);
}

}  // namespace
}  // namespace plumbline
