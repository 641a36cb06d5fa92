#pragma once
// The notification-area icon in the state's colour, with its three-entry menu.
#include <functional>

#include "readings.h"

namespace plumbline {

class TrayIcon {
 public:
  TrayIcon(std::function<void()> on_recalibrate, std::function<void()> on_open, std::function<void()> on_quit);
  void run_detached();
  void set_state(PostureState state);
  void stop();

 private:
  std::function<void()> _on_recalibrate, _on_open, _on_quit;
};

}  // namespace plumbline
