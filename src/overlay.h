#pragma once
// The corner dot, and the GUI root and event pump that every window shares.
#include <cstdint>
#include <memory>
#include <string_view>

#include <QGraphicsView>
#include <QPointer>
#include <QRectF>
#include <QRegion>
#include <QWidget>

#include "clock.h"
#include "readings.h"

class QApplication;
class QGraphicsEllipseItem;

namespace plumbline {

// Creates the application object and the hidden root window that every other window of the
// program is a child of. tick() draws the state and is the only place GUI events run.
class Overlay {
 public:
  explicit Overlay(Clock clock = monotonic_seconds);
  ~Overlay();
  Overlay(const Overlay&) = delete;
  Overlay& operator=(const Overlay&) = delete;

  QWidget* root() const;
  void tick(PostureState state);
  // Ends the root and every window under it (the dashboard's too).
  void destroy();

  // #rrggbb as a Windows COLORREF (0x00bbggrr).
  static std::uint32_t _color_to_colorref(std::string_view hex_color);

  // The pixels of the disc in `box` (window coordinates) on a screen of the given device
  // pixel ratio, in device pixels: those whose centre lies inside the circle, so that the disc
  // has as many rows as columns and a whole-pixel box is filled edge to edge.
  static QRegion _disc_pixels(const QRectF& box, double device_pixel_ratio);

  // False where the window system cannot show the dot (Wayland): only the GUI root exists.
  bool shows_dot() const { return _win; }

  // The dot window, for tests that look at it.
  QWidget* _window() const { return _win; }

 private:
  void _make_click_through();
  // Puts the dot at the primary screen's corner, and keeps it there as screens change.
  void _place();
  void _follow_screens();
  void _shape_to_dot();
  static void _pump();

  Clock _clock;
  std::unique_ptr<QApplication> _app;
  QPointer<QWidget> _root;
  QPointer<QWidget> _win;
  QPointer<QGraphicsView> _canvas;
  QGraphicsEllipseItem* _dot = nullptr;  // owned by the canvas's scene
  bool _shaped = false;                  // no colour key: the window is cut to the dot from now on
  QRectF _cut_rect;                      // the disc the window was last cut to
  QRegion _cut;                          // and its pixels, in device pixels
  QRegion _dot_disc;                     // the pixels of the dot's current box, in device pixels
};

}  // namespace plumbline
