#pragma once
// Whether the desktop has a notification area (tray) for the icon right now.
// Units: platform/win32_notification_area.cpp, platform/x11_notification_area.cpp.

namespace plumbline {

// Needs the GUI application. False while the tray host is gone: on X11 between a tray host
// exiting and another one starting, on Windows while Explorer restarts.
bool notification_area_present();

}  // namespace plumbline
