#include "platform/monotonic_clock.h"

#include <time.h>

namespace plumbline {

double system_monotonic_seconds() noexcept {
  // CLOCK_MONOTONIC stands still while the system is suspended (CLOCK_BOOTTIME would not).
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

}  // namespace plumbline
