#pragma once
// The toolkit's application object, made the same way wherever the program needs one.
#include <memory>

class QApplication;

namespace plumbline {

// A new QApplication for this process, named "plumbline", with no arguments for the toolkit.
// Only while none exists.
std::unique_ptr<QApplication> make_gui_application();

}  // namespace plumbline
