#include <QSystemTrayIcon>

#include "platform/notification_area.h"

namespace plumbline {

// Qt's own answer on every platform: a tray host on the session's D-Bus (StatusNotifierItem,
// which Wayland desktops offer too), and on xcb alone the owner of the X server's tray selection,
// which Qt follows from the server's events.
bool notification_area_present() { return QSystemTrayIcon::isSystemTrayAvailable(); }

}  // namespace plumbline
