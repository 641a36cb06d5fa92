#include "gui_application.h"

#include <QApplication>

namespace plumbline {

std::unique_ptr<QApplication> make_gui_application() {
  // From Qt 6.6 on the painter fills on a thread pool of its own, which the cap on the global
  // pool does not reach; read when the application object is made.
  qputenv("QT_NO_GUI_THREADPOOL", "1");
  // QApplication keeps references to these for its whole life.
  static int argc = 1;
  static char name[] = "plumbline";
  static char* argv[] = {name, nullptr};
  return std::make_unique<QApplication>(argc, argv);
}

}  // namespace plumbline
