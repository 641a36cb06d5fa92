/*
 * Tells whether an X server answers and which platform Qt runs on or will load. The display probe
 * opens a connection of its own, so it works before the GUI application exists.
 */
#include <xcb/xcb.h>

#include <cstdlib>

#include <QGuiApplication>

#include "platform/x11.h"

namespace plumbline {

bool x11_display_available() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return false;
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  const bool ok = xcb_connection_has_error(connection) == 0;
  // xcb_connect returns a connection object even when it fails, so it is released in both cases.
  xcb_disconnect(connection);
  return ok;
}

xcb_connection_t* x11_connection() {
  if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 ? x11->connection() : nullptr;
}

std::string qt_platform_name() {
  if (qGuiApp) return QGuiApplication::platformName().toStdString();
  const char* chosen = std::getenv("QT_QPA_PLATFORM");
  // "name:options", and several of them as "first;second".
  const std::string_view list = chosen ? chosen : "";
  // "wayland;xcb" gives "wayland"; without a separator the whole string is kept, and an empty
  // first name falls back to xcb.
  const std::string_view first = list.substr(0, list.find_first_of(":;"));
  return first.empty() ? "xcb" : std::string(first);
}

bool platform_shows_windows(std::string_view platform) {
  return platform != "offscreen" && platform != "minimal" && platform != "minimalegl";
}

}  // namespace plumbline
