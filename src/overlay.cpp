#include "overlay.h"

namespace plumbline {

// Placeholder until the GUI is attached.
Overlay::Overlay() = default;
QWidget* Overlay::root() const { return nullptr; }
void Overlay::tick(PostureState) {}
void Overlay::destroy() {}

}  // namespace plumbline
