#pragma once
// The corner dot, and the GUI root and event pump that every window shares.
#include "readings.h"

class QWidget;

namespace plumbline {

class Overlay {
 public:
  Overlay();
  QWidget* root() const;
  void tick(PostureState state);
  void destroy();
};

}  // namespace plumbline
