#pragma once
// The colour of each posture state, as the dot, the tray icon, the dashboard and the program's
// icon show it.
#include <QColor>

#include "readings.h"

namespace plumbline {

struct Rgb {
  int r, g, b;
};

inline constexpr Rgb CALIBRATING_GREY{128, 128, 128};  // #808080
inline constexpr Rgb GOOD_GREEN{60, 170, 90};          // #3caa5a
inline constexpr Rgb BAD_RED{224, 70, 60};             // #e0463c
// The dot's transparent key colour: a pixel of exactly this colour is not shown.
inline constexpr Rgb OVERLAY_KEY{1, 1, 1};  // #010101

constexpr Rgb status_color(PostureState state) {
  switch (state) {
    case PostureState::GOOD: return GOOD_GREEN;
    case PostureState::BAD: return BAD_RED;
    case PostureState::CALIBRATING: break;
  }
  return CALIBRATING_GREY;
}

inline QColor to_qcolor(Rgb rgb) { return QColor(rgb.r, rgb.g, rgb.b); }

}  // namespace plumbline
