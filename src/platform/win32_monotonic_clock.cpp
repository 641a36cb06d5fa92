#include "platform/monotonic_clock.h"

#include <windows.h>

namespace plumbline {
namespace {

using QueryTime = VOID(WINAPI*)(PULONGLONG);

// QueryUnbiasedInterruptTimePrecise exists from Windows 10 on (in KernelBase); looked up so
// that Windows 8.1 still starts, with QueryUnbiasedInterruptTime, which also leaves out sleep
// but only moves at the timer tick. QueryPerformanceCounter (std::chrono::steady_clock) goes on
// counting while the machine sleeps.
QueryTime precise_query() {
  const HMODULE kernelbase = GetModuleHandleW(L"kernelbase.dll");
  if (!kernelbase) return nullptr;
  return reinterpret_cast<QueryTime>(
      reinterpret_cast<void*>(GetProcAddress(kernelbase, "QueryUnbiasedInterruptTimePrecise")));
}

}  // namespace

double system_monotonic_seconds() noexcept {
  static const QueryTime precise = precise_query();
  ULONGLONG units = 0;  // 100 ns
  if (precise)
    precise(&units);
  else
    QueryUnbiasedInterruptTime(&units);
  return static_cast<double>(units) * 1e-7;
}

}  // namespace plumbline
