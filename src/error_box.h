#pragma once
// A modal error message box, where the platform can show one.
#include <string>

namespace plumbline {

// Blocks until the user dismisses the box. Where no display can be reached, does nothing.
void show_error_box(const std::string& text, const std::string& caption);

}  // namespace plumbline
