#pragma once
// The monotonic clock as real seconds. Components take a Clock so tests can drive time.
#include <functional>

namespace plumbline {

using Clock = std::function<double()>;

// Seconds on the system's monotonic clock (platform/monotonic_clock.h), which never goes back
// and stands still while the machine sleeps; no wall-clock time.
double monotonic_seconds();

}  // namespace plumbline
