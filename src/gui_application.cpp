#include "gui_application.h"

#include <QApplication>

namespace plumbline {

std::unique_ptr<QApplication> make_gui_application() {
  // QApplication keeps references to these for its whole life.
  static int argc = 1;
  static char name[] = "plumbline";
  static char* argv[] = {name, nullptr};
  // From Qt 6.6 on the painter spreads its fills over a thread pool of the toolkit's own, one
  // thread per core, which the cap on the global pool (see the overlay) does not reach. With this
  // set there is no such pool and the fills stay on the painting thread. Set before the object
  // exists, on every system (the Windows program's Qt has the pool too).
  qputenv("QT_NO_GUI_THREADPOOL", "1");
  return std::make_unique<QApplication>(argc, argv);
}

}  // namespace plumbline
