#include "clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace plumbline {
namespace {

// Seconds, not some other unit of the system's clock, and never backwards.
TEST(MonotonicClock, AdvancesInSecondsAndNeverGoesBack) {
  const double start = monotonic_seconds();
  double last = start;
  for (int i = 0; i < 1000; ++i) {
    const double now = monotonic_seconds();
    ASSERT_GE(now, last);
    last = now;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const double slept = monotonic_seconds() - start;
  EXPECT_GE(slept, 0.19);
  EXPECT_LT(slept, 2.0);
  // The first pass of the main loop samples because the clock's zero lies long past.
  EXPECT_GT(start, 1.0);
}

}  // namespace
}  // namespace plumbline
