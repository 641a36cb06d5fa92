#include "overlay.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <stdexcept>
#include <string>

#include <QApplication>
#include <QBitmap>
#include <QGraphicsEllipseItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include "config.h"

#ifdef _WIN32
#include "platform/win32.h"
#else
#include "platform/x11.h"
#endif

namespace plumbline {
namespace {

constexpr const char* _COLOR_HIDDEN = "#010101";  // the key colour: never shown
constexpr const char* _COLOR_CALIBRATING = "#808080";
constexpr const char* _COLOR_BAD = "#e0463c";
constexpr int SIZE = config::OVERLAY_SIZE;
constexpr int MARGIN = config::OVERLAY_MARGIN;

// QApplication keeps references to these for its whole life.
int app_argc = 1;
char app_name[] = "plumbline";
char* app_argv[] = {app_name, nullptr};

// Qt ends the process when it cannot reach the display; a missing display is a failure the
// caller reports like any other.
void require_display() {
#ifndef _WIN32
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  const bool wants_x11 = !platform || !*platform || std::string(platform).starts_with("xcb");
  if (wants_x11 && !x11_display_available())
    throw std::runtime_error("Cannot open the X display" +
                             std::string(std::getenv("DISPLAY") ? std::string(" ") + std::getenv("DISPLAY") : ""));
#endif
}

}  // namespace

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

Overlay::Overlay(Clock clock) : _clock(std::move(clock)) {
  if (!QCoreApplication::instance()) {
    require_display();
    _app = std::make_unique<QApplication>(app_argc, app_argv);
  }
  // The program lives in the tray; closing the dashboard must not end anything.
  QApplication::setQuitOnLastWindowClosed(false);
  // Qt's painter spreads a fill of many spans (the tray icon's smooth disc) over a pool of one
  // thread per core; for 64 x 64 pixels one helper is plenty.
  QThreadPool::globalInstance()->setMaxThreadCount(1);

  _root = new QWidget();  // never shown

  Qt::WindowFlags flags = Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool;
#ifndef _WIN32
  // On X11 the window gets an empty input shape, so the pointer goes to what lies beneath.
  // It is also left unmanaged: a window manager's frame copies the window's shape but not
  // its empty input shape, and would catch the clicks on the dot.
  flags |= Qt::WindowTransparentForInput | Qt::X11BypassWindowManagerHint;
#endif
  _win = new QWidget(_root, flags);
  _win->setAttribute(Qt::WA_ShowWithoutActivating);
  QPalette palette = _win->palette();
  palette.setColor(QPalette::Window, QColor(_COLOR_HIDDEN));
  _win->setPalette(palette);
  _win->setAutoFillBackground(true);

  const QSize screen = _win->screen()->geometry().size();
  _win->setFixedSize(SIZE, SIZE);
  _win->move(screen.width() - SIZE - MARGIN, screen.height() - SIZE - 3 * MARGIN);

  _canvas = new QGraphicsView(_win);
  auto* scene = new QGraphicsScene(0, 0, SIZE, SIZE, _canvas);
  _canvas->setScene(scene);
  _canvas->setFixedSize(SIZE, SIZE);
  _canvas->setFrameShape(QFrame::NoFrame);
  _canvas->setFocusPolicy(Qt::NoFocus);
  _canvas->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _canvas->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _canvas->setBackgroundBrush(QColor(_COLOR_HIDDEN));
  auto* layout = new QVBoxLayout(_win);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(_canvas);

  // No smoothing: a colour key needs every pixel in exactly one of the two colours.
  _dot = scene->addEllipse(QRectF(2, 2, SIZE - 4, SIZE - 4), Qt::NoPen, QColor(_COLOR_HIDDEN));
  _dot_disc = _disc_region(_dot->rect());

  _win->show();
  QTimer::singleShot(0, _root, [this] { run_handler([this] { _make_click_through(); }); });
}

Overlay::~Overlay() {
  destroy();
  _app.reset();
}

QWidget* Overlay::root() const { return _root; }

void Overlay::tick(PostureState state) {
  double inset = 6.0;
  const char* fill = _COLOR_HIDDEN;
  if (state == PostureState::BAD) {
    const double pulse = (std::sin(3.0 * _clock()) + 1.0) / 2.0;
    inset = 2.0 + 3.0 * pulse;
    fill = _COLOR_BAD;
  } else if (state == PostureState::CALIBRATING) {
    fill = _COLOR_CALIBRATING;
  }
  if (_dot) {
    // The disc is drawn without smoothing, so most of the pulse's small steps leave its pixels
    // as they are; the box changes only when they change, and the canvas repaints only then.
    const QRectF box(inset, inset, SIZE - 2 * inset, SIZE - 2 * inset);
    if (box != _dot->rect()) {
      QRegion disc = _disc_region(box);
      if (disc != _dot_disc) {
        _dot->setRect(box);
        _dot_disc = std::move(disc);
      }
    }
    _dot->setBrush(QColor(fill));
    if (_shaped) _shape_to_dot();
  }
  _pump();
}

void Overlay::_pump() {
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  // deleteLater() outside a running event loop is only carried out when asked for.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void Overlay::destroy() {
  if (_root) {
    delete _root.data();
    _dot = nullptr;
    if (QCoreApplication::instance()) {
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      QCoreApplication::processEvents(QEventLoop::AllEvents);  // hands the unmapping to the server
    }
  }
}

void Overlay::_make_click_through() {
  if (!_win || !_canvas) return;
#ifdef _WIN32
  win32_make_click_through(static_cast<std::uintptr_t>(_canvas->winId()), _color_to_colorref(_COLOR_HIDDEN));
#else
  // X11 has no colour key without a compositor: the window is cut to the dot's disc instead,
  // filled in the dot's colour, and unmapped while the dot is in the key colour.
  _shaped = true;
  _shape_to_dot();
#endif
}

void Overlay::_shape_to_dot() {
  const QColor fill = _dot->brush().color();
  if (fill == QColor(_COLOR_HIDDEN)) {
    if (_win->isVisible()) _win->hide();
    return;
  }
  // Most ticks change nothing (only the pulse moves the disc): no new cut then.
  if (_win->isVisible() && _dot->rect() == _cut_rect && _canvas->backgroundBrush().color() == fill) return;
  const QRegion& disc = _dot_disc;
  _cut_rect = _dot->rect();
  bool changed = false;
  if (_win->mask() != disc) {
    _win->setMask(disc);
    changed = true;
  }
  if (_canvas->backgroundBrush().color() != fill) {
    _canvas->setBackgroundBrush(fill);
    changed = true;
  }
  if (!_win->isVisible()) {
    _win->show();
    _win->raise();
    changed = true;
  }
  // A new mask or stacking reaches the server only with the next repaint.
  if (changed) _win->update();
}

QRegion Overlay::_disc_region(const QRectF& box) {
  // The disc as the painter fills it without smoothing, so the cut matches a drawn oval.
  QBitmap shape(SIZE, SIZE);
  shape.fill(Qt::color0);
  {
    QPainter painter(&shape);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::color1);
    painter.drawEllipse(box);
  }
  return QRegion(shape);
}

std::uint32_t Overlay::_color_to_colorref(std::string_view hex_color) {
  std::uint32_t rgb = 0;
  const char* digits = hex_color.data() + 1;
  const char* end = hex_color.data() + hex_color.size();
  if (hex_color.size() != 7 || hex_color[0] != '#' || std::from_chars(digits, end, rgb, 16).ptr != end)
    throw std::invalid_argument("colour must have the form #rrggbb: " + std::string(hex_color));
  const std::uint32_t r = (rgb >> 16) & 0xff, g = (rgb >> 8) & 0xff, b = rgb & 0xff;
  return r | g << 8 | b << 16;
}

}  // namespace plumbline
