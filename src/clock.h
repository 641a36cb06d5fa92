#pragma once
// The monotonic clock as real seconds. Components take a Clock so tests can drive time.
#include <functional>

namespace plumbline {

using Clock = std::function<double()>;

// Seconds on std::chrono::steady_clock; never goes back, no wall-clock time.
double monotonic_seconds();

}  // namespace plumbline
