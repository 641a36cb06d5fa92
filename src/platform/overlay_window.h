#pragma once
// What the corner dot's window asks of the window system.
// Units: platform/win32_overlay_window.cpp, platform/x11_overlay_window.cpp.
#include <cstdint>

#include <QRegion>
#include <QtCore/qnamespace.h>

namespace plumbline {

// Throws std::runtime_error when the toolkit's window system cannot be reached, which Qt would
// answer by ending the process, so the caller can report it like any other failure.
void require_window_system();

// The window flags that the dot's window needs here beyond those it has everywhere.
Qt::WindowFlags overlay_window_flags();

// Makes the window holding the dot's canvas (its native id) click-through, with every pixel of
// the key colour left out. False where the system has no colour key or the window could not take
// it: the caller then cuts the window to the dot with cut_overlay_window, and hides it while the
// dot is in the key colour.
bool make_overlay_click_through(std::uintptr_t canvas_id, std::uint32_t key_colorref);

// Cuts the top-level window (its native id) to the region, given in the screen's own device
// pixels. Only used where make_overlay_click_through returned false.
void cut_overlay_window(std::uintptr_t window_id, const QRegion& device_pixels);

}  // namespace plumbline
