#pragma once
// X11 helpers, kept out of the rest of the program. Units: platform/x11_*.cpp.
#include <cstdint>

#include <QRegion>

namespace plumbline {

// True when an X display can really be opened (DISPLAY set and the server answers).
bool x11_display_available();

// Cuts the window (the toolkit's native id) to the region, given in the screen's own device
// pixels: Qt's masks are in scaled pixels and would cut in steps of the scale factor.
void x11_cut_window(std::uintptr_t window, const QRegion& device_pixels);

}  // namespace plumbline
