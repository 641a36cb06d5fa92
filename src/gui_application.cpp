#include "gui_application.h"

#include <QApplication>

namespace plumbline {

std::unique_ptr<QApplication> make_gui_application() {
  // QApplication keeps references to these for its whole life.
  static int argc = 1;
  static char name[] = "plumbline";
  static char* argv[] = {name, nullptr};
  return std::make_unique<QApplication>(argc, argv);
}

}  // namespace plumbline
