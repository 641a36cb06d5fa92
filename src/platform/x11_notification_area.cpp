#include <QSystemTrayIcon>

#include "platform/notification_area.h"

namespace plumbline {

// Qt follows the tray's selection owner from the X server's events.
bool notification_area_present() { return QSystemTrayIcon::isSystemTrayAvailable(); }

}  // namespace plumbline
