#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>

#include "platform/overlay_window.h"
#include "platform/x11.h"

namespace plumbline {
namespace {

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

bool wayland_session() { return !env("WAYLAND_DISPLAY").empty() || env("XDG_SESSION_TYPE") == "wayland"; }

// Qt's Wayland platform plugin comes in its own package (qt6-wayland).
bool wayland_plugin_installed() {
  for (const QString& folder : QCoreApplication::libraryPaths())
    if (!QDir(folder + "/platforms").entryList({"libqwayland*"}, QDir::Files).isEmpty()) return true;
  return false;
}

}  // namespace

void choose_window_system() {
  const std::string platform = env("QT_QPA_PLATFORM");
  if (!platform.empty()) {
    if (platform.starts_with("xcb") && !x11_display_available())
      throw std::runtime_error("Cannot open the X display" + (env("DISPLAY").empty() ? "" : " " + env("DISPLAY")));
    return;
  }
  if (x11_display_available()) {
    // Qt would take Wayland where its plugin is installed.
    if (wayland_session()) setenv("QT_QPA_PLATFORM", "xcb", 1);
    return;
  }
  if (!wayland_session())
    throw std::runtime_error("Cannot open the X display" + (env("DISPLAY").empty() ? "" : " " + env("DISPLAY")));
  if (!wayland_plugin_installed())
    throw std::runtime_error("This Wayland session offers no X display, and Qt's Wayland support (qt6-wayland) is not installed");
  setenv("QT_QPA_PLATFORM", "wayland", 1);
}

std::string overlay_unavailable_reason() {
  if (!QGuiApplication::platformName().startsWith("wayland")) return {};
  const std::string why = "a Wayland window can neither place itself nor stay above the others";
  if (!x11_display_available()) return "No X display in this Wayland session: the corner dot is not shown, as " + why + ".";
  return "Qt runs on Wayland (QT_QPA_PLATFORM): the corner dot is not shown, as " + why + ".";
}

// Left unmanaged: a window manager's frame copies the window's shape but not its empty input
// shape, and would catch the clicks on the dot.
Qt::WindowFlags overlay_window_flags() { return Qt::X11BypassWindowManagerHint; }

bool overlay_window_translucent() { return true; }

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
