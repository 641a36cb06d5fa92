/*
 * Passes the platform layer's clock reading on unchanged, in seconds.
 */
#include "clock.h"

#include "platform/monotonic_clock.h"

namespace plumbline {

double monotonic_seconds() { return system_monotonic_seconds(); }

}  // namespace plumbline
