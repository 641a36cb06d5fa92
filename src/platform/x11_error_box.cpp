#include <QApplication>
#include <QMessageBox>
#include <exception>
#include <memory>

#include "gui_application.h"
#include "platform/error_box.h"
#include "platform/overlay_window.h"
#include "platform/x11.h"

namespace plumbline {

void show_error_box(const std::string& text, const std::string& caption) {
  // On a platform that shows no window the box would wait for ever for a click nobody can make.
  if (!platform_shows_windows(qt_platform_name())) return;
  std::unique_ptr<QApplication> app;
  if (!QApplication::instance()) {
    // Qt ends the process when it cannot reach its window system, so look first.
    try {
      choose_window_system();
    } catch (const std::exception&) {
      return;
    }
    app = make_gui_application();
  }
  QMessageBox box(QMessageBox::Critical, QString::fromStdString(caption), QString::fromStdString(text),
                  QMessageBox::Ok);
  box.exec();
}

}  // namespace plumbline
