#pragma once
// X11 helpers, kept out of the rest of the program. Units: platform/x11_*.cpp.
// Anything that talks to the X server goes through x11_connection(), so that it only runs
// where Qt itself runs on X11 (the xcb platform).
#include <string>
#include <string_view>

struct xcb_connection_t;

namespace plumbline {

// True when an X display can really be opened (DISPLAY set and the server answers).
bool x11_display_available();

// The GUI application's connection to the X server, when it runs on Qt's xcb platform; null
// before it exists and on every other platform (offscreen's X11 interface, too, has none).
xcb_connection_t* x11_connection();

// The Qt platform the GUI application runs on, or, before it exists, the one it will load: the
// first that QT_QPA_PLATFORM names (choose_window_system has set it where it matters), else xcb.
std::string qt_platform_name();

// False for the platforms that put no window on any screen (offscreen, minimal, minimalegl).
bool platform_shows_windows(std::string_view platform);

}  // namespace plumbline
