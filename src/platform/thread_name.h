#pragma once
// Names the calling thread as process viewers show it: top -H and /proc on Linux (at most 15
// bytes are kept), Process Explorer and debuggers on Windows.
#include <string_view>

namespace plumbline {

// Best effort: a system that cannot name threads leaves the name as it was.
void name_current_thread(std::string_view name) noexcept;

}  // namespace plumbline
