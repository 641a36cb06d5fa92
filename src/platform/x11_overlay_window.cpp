#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include <QGuiApplication>

#include "platform/overlay_window.h"
#include "platform/x11.h"

namespace plumbline {

void require_window_system() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  const bool wants_x11 = !platform || !*platform || std::string(platform).starts_with("xcb");
  if (wants_x11 && !x11_display_available())
    throw std::runtime_error("Cannot open the X display" +
                             std::string(std::getenv("DISPLAY") ? std::string(" ") + std::getenv("DISPLAY") : ""));
}

// Left unmanaged: a window manager's frame copies the window's shape but not its empty input
// shape, and would catch the clicks on the dot.
Qt::WindowFlags overlay_window_flags() { return Qt::X11BypassWindowManagerHint; }

// X11 has no colour key without a compositor.
bool make_overlay_click_through(std::uintptr_t, std::uint32_t) { return false; }

// Qt's masks are in scaled pixels and would cut in steps of the scale factor.
void cut_overlay_window(std::uintptr_t window_id, const QRegion& device_pixels) {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!x11) return;
  xcb_connection_t* connection = x11->connection();
  std::vector<xcb_rectangle_t> rects;
  for (const QRect& r : device_pixels)
    rects.push_back({static_cast<int16_t>(r.x()), static_cast<int16_t>(r.y()), static_cast<uint16_t>(r.width()),
                     static_cast<uint16_t>(r.height())});
  xcb_shape_rectangles(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_YX_BANDED,
                       static_cast<xcb_window_t>(window_id), 0, 0, static_cast<uint32_t>(rects.size()), rects.data());
  xcb_flush(connection);
}

}  // namespace plumbline
