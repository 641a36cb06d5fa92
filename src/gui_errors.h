#pragma once
// What the GUI does with failures, in every window of the program: the console carries the
// program's own output, and a failing event handler does not stop the main loop.
#include <functional>

namespace plumbline {

// Runs one GUI event handler. A failure is written to standard error and goes no further:
// an exception leaving a Qt slot would end the process, and the main loop must go on.
void run_handler(const std::function<void()>& handler) noexcept;

// Keeps the toolkit's own debug, info and warning messages off the console, which carries
// only the program's own output; its critical and fatal messages still go to standard error.
// Call before the first use of the toolkit.
void quiet_toolkit_messages();

}  // namespace plumbline
