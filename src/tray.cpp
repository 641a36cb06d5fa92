/*
 * Builds a tray icon with its menu, passes menu choices to the owner's callbacks and redraws the
 * icon when the posture state changes. The icon stays hidden until run_detached(). Quitting only
 * hides it and sets _stopped, which turns later showing and recolouring into no-ops; stop()
 * deletes the objects.
 */
#include "tray.h"

#include <QAction>
#include <QCoreApplication>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>

#include "gui_errors.h"
#include "platform/notification_area.h"

namespace plumbline {

Rgb TrayIcon::_color_of(PostureState state) { return status_color(state); }

QImage TrayIcon::_make_icon_image(Rgb rgb) { return status_circle_image(rgb, 64); }

TrayIcon::TrayIcon(std::function<void()> on_recalibrate, std::function<void()> on_open, std::function<void()> on_quit)
    : _on_recalibrate(std::move(on_recalibrate)), _on_open(std::move(on_open)), _on_quit(std::move(on_quit)) {
  _icon = new QSystemTrayIcon();
  _icon->setObjectName("Plumbline");
  _icon->setToolTip("Plumbline");
  _icon->setIcon(QIcon(QPixmap::fromImage(_make_icon_image(_color_of(PostureState::CALIBRATING)))));
  _shown_state = PostureState::CALIBRATING;

  _menu = new QMenu();
  QAction* open = _menu->addAction("Open Plumbline");
  QAction* recalibrate = _menu->addAction("Recalibrate");
  QAction* quit = _menu->addAction("Quit");
  _menu->setDefaultAction(open);
  // With _icon as context, deleting it also drops these connections, whose lambdas capture this.
  QObject::connect(open, &QAction::triggered, _icon, [this] { run_handler(_on_open); });
  QObject::connect(recalibrate, &QAction::triggered, _icon, [this] { run_handler(_on_recalibrate); });
  QObject::connect(quit, &QAction::triggered, _icon, [this] { run_handler([this] { _quit(); }); });
  // A click on the icon itself runs the default entry.
  QObject::connect(_icon, &QSystemTrayIcon::activated, _icon, [open](QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger) open->trigger();
  });
  _icon->setContextMenu(_menu);
}

TrayIcon::~TrayIcon() { stop(); }

bool TrayIcon::system_tray_available() { return notification_area_present(); }

void TrayIcon::on_host_change(std::function<void(bool present)> on_change) {
  if (!_icon) return;
  // Neither system tells a program that the tray host went away: asked twice a second.
  auto* timer = new QTimer(_icon);
  timer->setInterval(500);
  // The lambda keeps the last answer in present, so on_change runs only on a flip: from true, the
  // answers true, false, false call it once, with false. As the icon's child, the timer ends with
  // it.
  QObject::connect(timer, &QTimer::timeout, _icon,
                   [on_change = std::move(on_change), present = system_tray_available()]() mutable {
                     run_handler([&] {
                       if (system_tray_available() == present) return;
                       present = !present;
                       on_change(present);
                     });
                   });
  timer->start();
}

void TrayIcon::run_detached() {
  if (_icon && !_stopped) _icon->show();
}

void TrayIcon::set_state(PostureState state) {
  // The constructor has already drawn CALIBRATING, so a first call with that state changes
  // nothing.
  if (_stopped || !_icon || _shown_state == state) return;
  _icon->setIcon(QIcon(QPixmap::fromImage(_make_icon_image(_color_of(state)))));
  _shown_state = state;
}

void TrayIcon::_quit() {
  // If this throws, _stopped stays false and the icon stays up.
  _on_quit();
  // Runs inside the icon's own menu action: hide now, delete later in stop().
  _stopped = true;
  if (_icon) _icon->hide();
}

void TrayIcon::stop() {
  _stopped = true;
  if (!QCoreApplication::instance()) return;  // the application already took the icon with it
  if (_icon) {
    _icon->hide();
    // The QPointer becomes null here, so a second stop() skips this block.
    delete _icon.data();
  }
  // setContextMenu() does not take ownership, so the menu needs its own delete.
  delete _menu;
  _menu = nullptr;
}

}  // namespace plumbline
