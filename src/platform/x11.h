#pragma once
// X11 helpers, kept out of the rest of the program. Units: platform/x11_*.cpp.

namespace plumbline {

// True when an X display can really be opened (DISPLAY set and the server answers).
bool x11_display_available();

}  // namespace plumbline
