#pragma once
// The notification-area icon in the state's colour, with its three-entry menu.
#include <functional>
#include <optional>

#include <QImage>
#include <QPointer>
#include <QSystemTrayIcon>

#include "app_icon.h"
#include "readings.h"

class QMenu;

namespace plumbline {

// Qt's tray icon lives on the GUI thread, so the menu's actions run inside the overlay's
// event pump on the main thread. They only call their callbacks: Open and Quit store the main
// loop's flags, Recalibrate recalibrates the monitor at once.
class TrayIcon {
 public:
  TrayIcon(std::function<void()> on_recalibrate, std::function<void()> on_open, std::function<void()> on_quit);
  ~TrayIcon();
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

  // False on a desktop without a notification area (a bare window manager, or GNOME without
  // its tray extension), where the icon cannot show; it docks by itself once one appears.
  static bool system_tray_available();
  // Runs on_change(present) within a second each time the notification area goes away or
  // comes back (a tray host ending and another starting, Explorer restarting). Qt docks the
  // icon again by itself, with its last image and its menu.
  void on_host_change(std::function<void(bool present)> on_change);

  // Shows the icon. Its menu needs no thread of its own: the GUI's event pump serves it.
  void run_detached();
  void set_state(PostureState state);
  // Removes the icon; safe to call again, and after Quit.
  void stop();

  // 64 x 64 RGBA, fully transparent but for a circle from (8, 8) to (56, 56) in rgb.
  static QImage _make_icon_image(Rgb rgb);
  static Rgb _color_of(PostureState state);

  // The icon, for tests that look at it; null once stopped.
  QSystemTrayIcon* _service() const { return _icon; }

 private:
  void _quit();

  std::function<void()> _on_recalibrate, _on_open, _on_quit;
  QPointer<QSystemTrayIcon> _icon;
  QMenu* _menu = nullptr;
  std::optional<PostureState> _shown_state;
  bool _stopped = false;
};

}  // namespace plumbline
