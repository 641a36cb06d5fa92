#include "dashboard.h"

namespace plumbline {

// Placeholder until the GUI is attached.
Dashboard::Dashboard(QWidget*, Settings&, PostureMonitor&, std::function<void()>) {}
void Dashboard::show() {}

}  // namespace plumbline
