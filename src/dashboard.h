#pragma once
// The dashboard window: live state, session totals, recalibration and the four sliders.
#include <functional>

#include "monitor.h"
#include "settings.h"

class QWidget;

namespace plumbline {

class Dashboard {
 public:
  Dashboard(QWidget* root, Settings& settings, PostureMonitor& monitor, std::function<void()> on_recalibrate);
  void show();
};

}  // namespace plumbline
