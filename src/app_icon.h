#pragma once
// The status circle, drawn at any size: the tray icon's image in each state's colour, and the
// program's own icon in the palette's green for windows, task bars and installers.
#include <QIcon>
#include <QImage>

#include "status_palette.h"

namespace plumbline {

// A square of side `size`, fully transparent but for a circle in rgb at full opacity with an
// eighth of the side as margin all round: at 64, the circle runs from (8, 8) to (56, 56).
QImage status_circle_image(Rgb rgb, int size);

// The sizes the program's icon comes in, as desktops and installers ask for them.
inline constexpr int PROGRAM_ICON_SIZES[] = {16, 24, 32, 48, 64, 128, 256};

// The program's icon at one size: the status circle in the palette's green.
QImage program_icon_image(int size);
// The program's icon at each of those sizes.
QIcon program_icon();

}  // namespace plumbline
