#include <QApplication>
#include <QMessageBox>
#include <memory>

#include "platform/error_box.h"
#include "platform/x11.h"

namespace plumbline {

void show_error_box(const std::string& text, const std::string& caption) {
  // Qt aborts the process when it cannot reach a display, so look first.
  if (!x11_display_available()) return;
  std::unique_ptr<QApplication> app;
  if (!QApplication::instance()) {
    static int argc = 1;
    static char name[] = "plumbline";
    static char* argv[] = {name, nullptr};
    app = std::make_unique<QApplication>(argc, argv);
  }
  QMessageBox box(QMessageBox::Critical, QString::fromStdString(caption), QString::fromStdString(text),
                  QMessageBox::Ok);
  box.exec();
}

}  // namespace plumbline
