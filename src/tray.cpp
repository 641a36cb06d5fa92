#include "tray.h"

namespace plumbline {

// Placeholder until the GUI is attached.
TrayIcon::TrayIcon(std::function<void()> on_recalibrate, std::function<void()> on_open, std::function<void()> on_quit)
    : _on_recalibrate(std::move(on_recalibrate)), _on_open(std::move(on_open)), _on_quit(std::move(on_quit)) {}
void TrayIcon::run_detached() {}
void TrayIcon::set_state(PostureState) {}
void TrayIcon::stop() {}

}  // namespace plumbline
