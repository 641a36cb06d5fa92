#include "gui_errors.h"

#include <cstdio>
#include <exception>
#include <iostream>

#include <QString>
#include <QtGlobal>

namespace plumbline {
namespace {

void _toolkit_message(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type != QtCriticalMsg && type != QtFatalMsg) return;
  // Written here rather than by Qt's own handler, which on Windows sends a windowed program's
  // messages to the debugger instead of standard error. Qt aborts after a fatal one itself.
  std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
  std::fflush(stderr);
}

}  // namespace

void quiet_toolkit_messages() {
  static const bool installed = [] {
    qInstallMessageHandler(_toolkit_message);
    return true;
  }();
  (void)installed;
}

void run_handler(const std::function<void()>& handler) noexcept {
  try {
    handler();
  } catch (const std::exception& e) {
    try {
      std::cerr << "Exception in GUI event handler: " << e.what() << std::endl;
    } catch (...) {
    }
  } catch (...) {
    try {
      std::cerr << "Exception in GUI event handler: unknown error" << std::endl;
    } catch (...) {
    }
  }
}

}  // namespace plumbline
