#pragma once
// What the corner dot's window asks of the window system.
// Units: platform/win32_overlay_window.cpp, platform/x11_overlay_window.cpp.
#include <cstdint>
#include <string>

#include <QRegion>
#include <QtCore/qnamespace.h>

namespace plumbline {

// Picks the toolkit's window system; call before the GUI application exists. Unless the user
// has chosen one (QT_QPA_PLATFORM), a Wayland session that also offers an X display is used
// through it, where the dot's window can place itself and stay above the others. Throws
// std::runtime_error when no window system can be reached, or the one chosen cannot (an X
// display or a Wayland compositor that does not answer), which Qt would answer by ending the
// process, so the caller can report it like any other failure.
void choose_window_system();

// Why the dot's window cannot be shown on the window system in use, as one line of text; empty
// where it can. On Linux only Qt's xcb platform can show it: a Wayland window can neither place
// itself nor stay above the others, and offscreen or minimal show no window at all. Call once
// the GUI application exists.
std::string overlay_unavailable_reason();

// The window flags that the dot's window needs here beyond those it has everywhere.
Qt::WindowFlags overlay_window_flags();

// Whether the dot's window takes an alpha channel. Where the window is cut to the dot, a
// compositor that leaves out the cut (XWayland's) would otherwise show the rest of the square
// black; with one, what was never drawn is see-through.
bool overlay_window_translucent();

// Makes the window holding the dot's canvas (its native id) click-through, with every pixel of
// the key colour left out. False where the system has no colour key or the window could not take
// it: the caller then cuts the window to the dot with cut_overlay_window, and hides it while the
// dot is in the key colour.
bool make_overlay_click_through(std::uintptr_t canvas_id, std::uint32_t key_colorref);

// Cuts the top-level window (its native id) to the region, given in the screen's own device
// pixels. Only used where make_overlay_click_through returned false.
void cut_overlay_window(std::uintptr_t window_id, const QRegion& device_pixels);

}  // namespace plumbline
