#pragma once
// The system's monotonic clock, one that stops while the machine sleeps: time asleep is not
// time at the desk. Units: platform/*_monotonic_clock.cpp.

namespace plumbline {

// Seconds since an arbitrary start (the system's boot); never goes back.
// Linux: CLOCK_MONOTONIC. Windows: the unbiased interrupt time, which leaves out sleep and
// hibernation, in 100 ns units.
double system_monotonic_seconds() noexcept;

}  // namespace plumbline
