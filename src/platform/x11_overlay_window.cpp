#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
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

// Whether the compositor's socket answers, found as libwayland-client finds it.
bool wayland_compositor_answers() {
  if (!env("WAYLAND_SOCKET").empty()) return true;  // handed over already connected
  std::string path = env("WAYLAND_DISPLAY");
  if (path.empty()) path = "wayland-0";
  if (path.front() != '/') {
    if (env("XDG_RUNTIME_DIR").empty()) return false;
    path = env("XDG_RUNTIME_DIR") + "/" + path;
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return ok;
}

std::string no_x_display() { return "Cannot open the X display" + (env("DISPLAY").empty() ? "" : " " + env("DISPLAY")); }

// Set when Wayland was taken for want of an X display, rather than named by the user.
bool wayland_without_x = false;

}  // namespace

void choose_window_system() {
  const std::string platform = env("QT_QPA_PLATFORM");
  if (!platform.empty()) {
    if (platform.starts_with("xcb") && !x11_display_available()) throw std::runtime_error(no_x_display());
    if (platform.starts_with("wayland") && platform.find(';') == std::string::npos && !wayland_compositor_answers())
      throw std::runtime_error("Cannot reach the Wayland compositor" +
                               (env("WAYLAND_DISPLAY").empty() ? "" : " " + env("WAYLAND_DISPLAY")));
    return;
  }
  if (x11_display_available()) {
    // Qt would take Wayland where its plugin is installed.
    if (wayland_session()) setenv("QT_QPA_PLATFORM", "xcb", 1);
    return;
  }
  if (!wayland_session()) throw std::runtime_error(no_x_display());
  if (!wayland_plugin_installed())
    throw std::runtime_error("This Wayland session offers no X display, and Qt's Wayland support (qt6-wayland) is not installed");
  setenv("QT_QPA_PLATFORM", "wayland", 1);
  wayland_without_x = true;
}

std::string overlay_unavailable_reason() {
  const std::string platform = qt_platform_name();
  if (platform == "xcb") return {};
  const std::string not_shown = ": the corner dot is not shown, as ";
  if (platform.starts_with("wayland")) {
    const std::string why = "a Wayland window can neither place itself nor stay above the others.";
    if (wayland_without_x) return "No X display in this Wayland session" + not_shown + why;
    return "Qt runs on Wayland (QT_QPA_PLATFORM)" + not_shown + why;
  }
  // The dot needs the X server's shapes to let the clicks through.
  const std::string on = "Qt runs on the " + platform + " platform (QT_QPA_PLATFORM)" + not_shown;
  if (!platform_shows_windows(platform)) return on + "that platform shows no window on a screen.";
  return on + "only an X11 window can stay above the others and let the clicks through.";
}

// Left unmanaged: a window manager's frame copies the window's shape but not its empty input
// shape, and would catch the clicks on the dot.
Qt::WindowFlags overlay_window_flags() { return Qt::X11BypassWindowManagerHint; }

bool overlay_window_translucent() { return true; }

// X11 has no colour key without a compositor.
bool make_overlay_click_through(std::uintptr_t, std::uint32_t) { return false; }

// Qt's masks are in scaled pixels and would cut in steps of the scale factor.
void cut_overlay_window(std::uintptr_t window_id, const QRegion& device_pixels) {
  xcb_connection_t* connection = x11_connection();
  if (!connection) return;
  std::vector<xcb_rectangle_t> rects;
  for (const QRect& r : device_pixels)
    rects.push_back({static_cast<int16_t>(r.x()), static_cast<int16_t>(r.y()), static_cast<uint16_t>(r.width()),
                     static_cast<uint16_t>(r.height())});
  xcb_shape_rectangles(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_YX_BANDED,
                       static_cast<xcb_window_t>(window_id), 0, 0, static_cast<uint32_t>(rects.size()), rects.data());
  xcb_flush(connection);
}

}  // namespace plumbline
