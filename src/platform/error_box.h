#pragma once
// A modal error message box, where the platform can show one. Units: platform/*_error_box.cpp.
#include <string>

namespace plumbline {

// Blocks until the user dismisses the box. Where no display can be reached, or the toolkit's
// platform shows no window on a screen (offscreen, minimal), does nothing.
// On Windows: MessageBoxW with no owner, the error icon and one OK button.
void show_error_box(const std::string& text, const std::string& caption);

}  // namespace plumbline
