/*
 * Limits an X11 window's bounding shape to a region's rectangles, in device pixels; when Qt is not
 * running on X11 it returns without doing anything.
 */
#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <vector>

#include <QGuiApplication>

#include "platform/x11.h"

namespace plumbline {

void x11_cut_window(std::uintptr_t window, const QRegion& device_pixels) {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!x11) return;
  xcb_connection_t* connection = x11->connection();
  std::vector<xcb_rectangle_t> rects;
  for (const QRect& r : device_pixels)
    rects.push_back({static_cast<int16_t>(r.x()), static_cast<int16_t>(r.y()), static_cast<uint16_t>(r.width()),
                     static_cast<uint16_t>(r.height())});
  // The banded ordering is a promise to the server, which QRegion keeps: its rectangles never
  // overlap and come sorted by y, then x.
  xcb_shape_rectangles(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_YX_BANDED,
                       static_cast<xcb_window_t>(window), 0, 0, static_cast<uint32_t>(rects.size()), rects.data());
  xcb_flush(connection);
}

}  // namespace plumbline
