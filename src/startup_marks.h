#pragma once
// The moments at which start-up's steps end, for the benchmark that splits the time to the
// first dot on screen. Nothing is recorded unless a sink is set.
#include <string_view>

namespace plumbline {

// Called with the step's name as each step ends, on the thread that ran it.
using StartupSink = void (*)(std::string_view step);

void set_startup_sink(StartupSink sink) noexcept;
// Hands the step to the sink, if any, until end_startup().
void mark_startup(std::string_view step) noexcept;
// Marks "first paint" and stops marking: the loop's first pass has drawn the dot.
void end_startup() noexcept;

}  // namespace plumbline
