#include "overlay.h"

#include <charconv>
#include <cmath>
#include <iostream>
#include <stdexcept>
#include <string>

#include <QApplication>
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

#include "app_icon.h"
#include "config.h"
#include "gui_application.h"
#include "gui_errors.h"
#include "status_palette.h"
#include "startup_marks.h"

#include "platform/overlay_window.h"

namespace plumbline {
namespace {

constexpr int SIZE = config::OVERLAY_SIZE;
constexpr int MARGIN = config::OVERLAY_MARGIN;

// The dot's oval, painted pixel for pixel as the window is cut, at the device's own density:
// Qt's rasteriser, filling a whole-pixel box without smoothing, leaves out its top row, and
// on Windows what it paints is what the colour key shows.
class DiscItem : public QGraphicsEllipseItem {
 public:
  using QGraphicsEllipseItem::QGraphicsEllipseItem;

  // A pixel whose centre is inside reaches up to half a pixel beyond the box.
  QRectF boundingRect() const override { return rect().adjusted(-1, -1, 1, 1); }

  void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override {
    const double ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    painter->save();
    painter->scale(1.0 / ratio, 1.0 / ratio);
    for (const QRect& row : Overlay::_disc_pixels(rect(), ratio)) painter->fillRect(row, brush());
    painter->restore();
  }
};

}  // namespace

Overlay::Overlay(Clock clock) : _clock(std::move(clock)) {
  if (!QCoreApplication::instance()) {
    choose_window_system();
    _app = make_gui_application();
    mark_startup("Qt");
  }
  // The program lives in the tray; closing the dashboard must not end anything.
  QApplication::setQuitOnLastWindowClosed(false);
  // Qt's painter spreads a fill of many spans (a smooth disc of the icons) over a pool of one
  // thread per core; for icons this small one helper is plenty. Set before anything is drawn.
  QThreadPool::globalInstance()->setMaxThreadCount(1);
  // Every window, the dashboard's and the tray menu's, shows the program's own icon.
  QApplication::setWindowIcon(program_icon());

  _root = new QWidget();  // never shown
  if (const std::string reason = overlay_unavailable_reason(); !reason.empty()) {
    std::cerr << reason << std::endl;
    return;
  }

  // Transparent for input. On X11 the window gets an empty input shape, so the pointer goes to
  // what lies beneath. On Windows it makes Qt want the window layered: every flush of a frameless
  // window that Qt does not itself want layered drops WS_EX_LAYERED, and the colour key with it.
  Qt::WindowFlags flags =
      Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool | Qt::WindowTransparentForInput |
      overlay_window_flags();
  _win = new QWidget(_root, flags);
  _win->setAttribute(Qt::WA_ShowWithoutActivating);
  if (overlay_window_translucent()) _win->setAttribute(Qt::WA_TranslucentBackground);
  QPalette palette = _win->palette();
  palette.setColor(QPalette::Window, to_qcolor(OVERLAY_KEY));
  _win->setPalette(palette);
  _win->setAutoFillBackground(true);

  _win->setFixedSize(SIZE, SIZE);
  _place();
  _follow_screens();

  _canvas = new QGraphicsView(_win);
  auto* scene = new QGraphicsScene(0, 0, SIZE, SIZE, _canvas);
  _canvas->setScene(scene);
  _canvas->setFixedSize(SIZE, SIZE);
  _canvas->setFrameShape(QFrame::NoFrame);
  _canvas->setFocusPolicy(Qt::NoFocus);
  _canvas->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _canvas->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _canvas->setBackgroundBrush(to_qcolor(OVERLAY_KEY));
  auto* layout = new QVBoxLayout(_win);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(_canvas);

  // No smoothing: a colour key needs every pixel in exactly one of the two colours.
  _dot = new DiscItem(QRectF(2, 2, SIZE - 4, SIZE - 4));
  _dot->setPen(Qt::NoPen);
  _dot->setBrush(to_qcolor(OVERLAY_KEY));
  scene->addItem(_dot);
  _dot_disc = _disc_pixels(_dot->rect(), _win->devicePixelRatioF());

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
  Rgb fill = OVERLAY_KEY;  // GOOD: nothing shows
  if (state == PostureState::BAD) {
    const double pulse = (std::sin(3.0 * _clock()) + 1.0) / 2.0;
    inset = 2.0 + 3.0 * pulse;
    fill = BAD_RED;
  } else if (state == PostureState::CALIBRATING) {
    fill = CALIBRATING_GREY;
  }
  if (_dot) {
    // The disc is drawn without smoothing, so most of the pulse's small steps leave its pixels
    // as they are; the box changes only when they change, and the canvas repaints only then.
    const QRectF box(inset, inset, SIZE - 2 * inset, SIZE - 2 * inset);
    QRegion disc = _disc_pixels(box, _win->devicePixelRatioF());
    if (disc != _dot_disc) {
      _dot->setRect(box);
      _dot_disc = std::move(disc);
    }
    _dot->setBrush(to_qcolor(fill));
    if (_shaped) _shape_to_dot();
  }
  _pump();
}

void Overlay::_place() {
  // The primary screen's corner, measured from where that screen starts: with several
  // monitors side by side, the one at the origin is not always the primary.
  QScreen* primary = QGuiApplication::primaryScreen();
  if (!_win || !primary) return;  // between the last screen going and a new one coming
  const QRect screen = primary->geometry();
  if (_win->screen() != primary) _win->setScreen(primary);
  const QPoint corner(screen.x() + screen.width() - SIZE - MARGIN, screen.y() + screen.height() - SIZE - 3 * MARGIN);
  if (_win->pos() != corner) _win->move(corner);
}

void Overlay::_follow_screens() {
  // Docking, a new resolution, another primary monitor or the unplugging of the one the dot
  // sat on would otherwise leave it off-screen or in the middle of another monitor.
  const auto place = [this] { run_handler([this] { _place(); }); };
  // Qt moves the windows of a removed screen only after its signal, and a new screen may
  // take its place in the list later in the same round of events: placed again once those
  // are done.
  const auto place_now_and_after = [this, place] {
    place();
    QTimer::singleShot(0, _win, place);
  };
  const auto follow = [this, place](QScreen* screen) {
    QObject::connect(screen, &QScreen::geometryChanged, _win, place);
  };
  for (QScreen* screen : QGuiApplication::screens()) follow(screen);
  QObject::connect(qApp, &QGuiApplication::screenAdded, _win, [follow, place_now_and_after](QScreen* screen) {
    follow(screen);
    place_now_and_after();
  });
  QObject::connect(qApp, &QGuiApplication::screenRemoved, _win, place_now_and_after);
  QObject::connect(qApp, &QGuiApplication::primaryScreenChanged, _win, place_now_and_after);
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
  const std::uint32_t key = _color_to_colorref(to_qcolor(OVERLAY_KEY).name().toStdString());
  if (make_overlay_click_through(static_cast<std::uintptr_t>(_canvas->winId()), key)) return;
  // No colour key (X11 without a compositor): the window is cut to the dot's disc instead,
  // filled in the dot's colour, and unmapped while the dot is in the key colour.
  _shaped = true;
  _shape_to_dot();
}

void Overlay::_shape_to_dot() {
  const QColor fill = _dot->brush().color();
  if (fill == to_qcolor(OVERLAY_KEY)) {
    if (_win->isVisible()) _win->hide();
    return;
  }
  // Most ticks change nothing (only the pulse moves the disc): no new cut then.
  if (_win->isVisible() && _dot->rect() == _cut_rect && _canvas->backgroundBrush().color() == fill) return;
  const QRegion& disc = _dot_disc;
  _cut_rect = _dot->rect();
  bool changed = false;
  if (_cut != disc) {
    cut_overlay_window(static_cast<std::uintptr_t>(_win->winId()), disc);
    _cut = disc;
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
  // A new colour or stacking reaches the server only with the next repaint.
  if (changed) _win->update();
}

QRegion Overlay::_disc_pixels(const QRectF& box, double device_pixel_ratio) {
  const double r = box.width() / 2.0 * device_pixel_ratio;
  const double cx = box.center().x() * device_pixel_ratio, cy = box.center().y() * device_pixel_ratio;
  QRegion disc;
  const int last_row = static_cast<int>(std::ceil(box.bottom() * device_pixel_ratio));
  for (int row = static_cast<int>(std::floor(box.top() * device_pixel_ratio)); row <= last_row; ++row) {
    const double dy = row + 0.5 - cy;
    if (std::fabs(dy) > r) continue;
    const double half = std::sqrt(r * r - dy * dy);
    const int first = static_cast<int>(std::ceil(cx - half - 0.5)), last = static_cast<int>(std::floor(cx + half - 0.5));
    if (first <= last) disc += QRect(first, row, last - first + 1, 1);
  }
  return disc;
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
