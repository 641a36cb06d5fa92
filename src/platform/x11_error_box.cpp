#include <QApplication>
#include <QMessageBox>
#include <memory>

#include "gui_application.h"
#include "platform/error_box.h"
#include "platform/x11.h"

namespace plumbline {

void show_error_box(const std::string& text, const std::string& caption) {
  // Qt aborts the process when it cannot reach a display, so look first.
  if (!x11_display_available()) return;
  std::unique_ptr<QApplication> app;
  if (!QApplication::instance()) app = make_gui_application();
  QMessageBox box(QMessageBox::Critical, QString::fromStdString(caption), QString::fromStdString(text),
                  QMessageBox::Ok);
  box.exec();
}

}  // namespace plumbline
