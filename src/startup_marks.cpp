/*
 * Forwards step names to one atomic function pointer; null means no marking.
 */
#include "startup_marks.h"

#include <atomic>

namespace plumbline {
namespace {

std::atomic<StartupSink> sink{nullptr};

}  // namespace

void set_startup_sink(StartupSink s) noexcept { sink.store(s); }

void mark_startup(std::string_view step) noexcept {
  if (const StartupSink s = sink.load()) s(step);
}

void end_startup() noexcept {
  // Marked before clearing, or the sink would miss this step.
  mark_startup("first paint");
  sink.store(nullptr);
}

}  // namespace plumbline
