// The corner dot on a real X server (Xvfb with openbox), looked at through screen grabs and
// driven with xdotool.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>

#include <QGraphicsScene>
#include <QGraphicsView>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include "overlay.h"
#include "test_support.h"
#include "x_screen.h"

namespace plumbline {
namespace {

using testing::ScopedEnv;
using testing::TempDir;
using testing::XScreen;

// A plain window that counts the mouse presses it receives.
class Beneath : public QWidget {
 public:
  int presses = 0;
  Beneath() : QWidget(nullptr, Qt::FramelessWindowHint) {
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
    setAutoFillBackground(true);
  }

 protected:
  void mousePressEvent(QMouseEvent*) override { ++presses; }

};

const QColor WHITE(255, 255, 255), GREY(0x80, 0x80, 0x80), RED(0xe0, 0x46, 0x3c);

// The longest run of `color` along the middle row of the image.
int across(const QImage& image, QColor color) {
  int best = 0, run = 0;
  for (int x = 0; x < image.width(); ++x) {
    run = image.pixelColor(x, image.height() / 2) == color ? run + 1 : 0;
    best = std::max(best, run);
  }
  return best;
}

// The smallest rectangle around every pixel of `color`.
QRect extent(const QImage& image, QColor color) {
  QRect box;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixelColor(x, y) == color) box |= QRect(x, y, 1, 1);
  return box;
}

class OverlayOnScreen : public XScreen {
 protected:
  double now = 0.0;
  std::unique_ptr<Overlay> overlay = std::make_unique<Overlay>([this] { return now; });
  std::unique_ptr<Beneath> beneath;
  const QRect dot{800 - 46, 600 - 94, 22, 22};

  void SetUp() override {
    XScreen::SetUp();
    if (HasFatalFailure()) return;
    beneath = std::make_unique<Beneath>();
    beneath->setGeometry(dot.adjusted(-40, -40, 40, 40));
    beneath->show();
    // Until the grey disc shows at its place, with the window beneath painted around it.
    ASSERT_TRUE(pump_until(10, [this] { overlay->tick(PostureState::CALIBRATING); }, [this] {
      const QImage image = grab(dot);
      return overlay->_window() && overlay->_window()->frameGeometry() == dot && across(image, GREY) == 10 &&
             image.pixelColor(0, 0) == WHITE && image.pixelColor(21, 21) == WHITE;
    })) << "the grey dot over the white window beneath did not show";
  }
  void TearDown() override {
    beneath.reset();
    overlay->destroy();
  }
};

TEST_F(OverlayOnScreen, DotWindowSitsAtTheCornerAboveOtherWindows) {
  ASSERT_NE(overlay->_window(), nullptr);
  EXPECT_EQ(overlay->_window()->frameGeometry(), dot);
  // A window opened later over the corner, and given the focus, stays below the dot.
  Beneath cover;
  cover.setGeometry(dot.adjusted(-10, -10, 10, 10));
  cover.show();
  cover.activateWindow();
  // The window manager has raised and focused the cover once it is the active window.
  pump_until(10, [this] { overlay->tick(PostureState::CALIBRATING); }, [&] { return cover.isActiveWindow(); });
  ASSERT_TRUE(cover.isActiveWindow());
  EXPECT_EQ(across(grab(dot), GREY), 10) << "the dot went under the newer window";
}

TEST_F(OverlayOnScreen, EachStateShowsItsDiscAndNothingElse) {
  const double t_large = -std::numbers::pi / 6, t_small = std::numbers::pi / 6;  // sin(3t) = -1 and 1
  const struct {
    PostureState state;
    double t;
    QColor color;
    int across;
    int slack;  // a box on half pixels may lose a pixel
  } cases[] = {
      {PostureState::CALIBRATING, 0.0, GREY, 10, 0}, {PostureState::BAD, t_large, RED, 18, 0},
      {PostureState::BAD, 0.0, RED, 15, 1},          {PostureState::BAD, t_small, RED, 12, 0},
      {PostureState::GOOD, 0.0, WHITE, 22, 0},
  };
  for (const auto& c : cases) {
    now = c.t;
    pump_until(10, [&] { overlay->tick(c.state); },
               [&] { return std::abs(across(grab(dot), c.color) - c.across) <= c.slack; });
    const QImage image = grab(dot);
    EXPECT_NEAR(across(image, c.color), c.across, c.slack) << "state " << int(c.state) << " t " << c.t;
    if (c.color != WHITE) {
      // As many rows as columns, and a whole-pixel box filled edge to edge.
      const QRect disc = extent(image, c.color);
      EXPECT_EQ(disc.height(), disc.width()) << "state " << int(c.state) << " t " << c.t;
      const int inset = (22 - c.across) / 2;
      if (c.slack == 0) EXPECT_EQ(disc, QRect(inset, inset, c.across, c.across)) << "state " << int(c.state);
    }
    // Around the disc the window beneath shows; no pixel of another colour (no fringe).
    EXPECT_EQ(image.pixelColor(0, 0), WHITE);
    EXPECT_EQ(image.pixelColor(21, 21), WHITE);
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const QColor pixel = image.pixelColor(x, y);
        ASSERT_TRUE(pixel == WHITE || pixel == c.color) << x << "," << y << " is " << pixel.name().toStdString();
      }
  }
}

// The oval as the canvas paints it, which is what a colour key leaves visible on Windows:
// the same pixels as the cut, at either density.
TEST_F(OverlayOnScreen, CanvasPaintsTheDiscPixelForPixel) {
  QGraphicsScene* scene = overlay->_window()->findChild<QGraphicsView*>()->scene();
  const struct {
    PostureState state;
    double t, inset;
  } cases[] = {{PostureState::CALIBRATING, 0.0, 6}, {PostureState::BAD, -std::numbers::pi / 6, 2},
               {PostureState::BAD, 0.0, 3.5}};
  for (const auto& c : cases)
    for (double ratio : {1.0, 2.0}) {
      now = c.t;
      overlay->tick(c.state);
      const int side = static_cast<int>(22 * ratio);
      QImage image(side, side, QImage::Format_RGB32);
      image.setDevicePixelRatio(ratio);
      image.fill(QColor(1, 1, 1));
      {
        QPainter painter(&image);
        scene->render(&painter, QRectF(0, 0, 22, 22), QRectF(0, 0, 22, 22));
      }
      const QRegion expected = Overlay::_disc_pixels(QRectF(c.inset, c.inset, 22 - 2 * c.inset, 22 - 2 * c.inset), ratio);
      int wrong = 0;
      for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
          if ((image.pixelColor(x, y) != QColor(1, 1, 1)) != expected.contains(QPoint(x, y))) ++wrong;
      EXPECT_EQ(wrong, 0) << "state " << int(c.state) << " inset " << c.inset << " ratio " << ratio;
    }
}

// At two device pixels per pixel the disc is cut at the screen's own resolution, not as a
// 22-pixel mask scaled up in steps of two.
class OverlayAtDoubleDensity : public XScreen {
 protected:
  ScopedEnv scale{"QT_SCALE_FACTOR", "2"};
  double now = 0.0;
  Overlay overlay{[this] { return now; }};
  TempDir dir;

  // The dot's 44 x 44 device pixels, straight from the X server.
  QImage grab_device() const {
    const std::string file = (dir.path() / "dot.png").string();
    const std::string command = "import -window root -crop 44x44+" + std::to_string(2 * (400 - 46)) + "+" +
                                std::to_string(2 * (300 - 94)) + " +repage " + file;
    if (std::system(command.c_str()) != 0) return {};
    return QImage(QString::fromStdString(file)).convertToFormat(QImage::Format_RGB32);
  }
};

TEST_F(OverlayAtDoubleDensity, DiscIsCutInDevicePixels) {
  Beneath beneath;
  beneath.setGeometry(QRect(400 - 46, 300 - 94, 22, 22).adjusted(-20, -20, 20, 20));
  beneath.show();
  ASSERT_EQ(overlay._window()->devicePixelRatioF(), 2.0);
  const struct {
    PostureState state;
    double t, inset;
    QColor color;
  } cases[] = {{PostureState::CALIBRATING, 0.0, 6, GREY}, {PostureState::BAD, -std::numbers::pi / 6, 2, RED}};
  for (const auto& c : cases) {
    now = c.t;
    const QRegion expected = Overlay::_disc_pixels(QRectF(c.inset, c.inset, 22 - 2 * c.inset, 22 - 2 * c.inset), 2.0);
    QImage image;
    const auto wrong = [&] {
      image = grab_device();
      if (image.size() != QSize(44, 44)) return -1;
      int off = 0;
      for (int y = 0; y < 44; ++y)
        for (int x = 0; x < 44; ++x) {
          const QColor want = expected.contains(QPoint(x, y)) ? c.color : WHITE;
          if (image.pixelColor(x, y) != want) ++off;
        }
      return off;
    };
    // Until the state's disc has been painted, then once more for the record.
    pump_until(10, [&] { overlay.tick(c.state); }, [&] { return wrong() == 0; });
    const int off = wrong();
    ASSERT_EQ(image.size(), QSize(44, 44));
    EXPECT_EQ(off, 0) << "state " << int(c.state) << ": pixels off the device-resolution disc";
  }
}

TEST_F(OverlayOnScreen, ClicksOnTheDotReachTheWindowBeneathInEveryState) {
  const QPoint centre = dot.center();
  const std::string click = "xdotool mousemove " + std::to_string(centre.x()) + " " + std::to_string(centre.y()) +
                            " click 1";
  for (PostureState state : {PostureState::CALIBRATING, PostureState::BAD, PostureState::GOOD, PostureState::BAD}) {
    // Until the state's look is on screen: the window's new shape has been dealt with.
    const QColor color = state == PostureState::GOOD ? WHITE : state == PostureState::BAD ? RED : GREY;
    pump_until(10, [&] { overlay->tick(state); },
               [&] { return across(grab(dot), color) >= (color == WHITE ? 22 : 10); });
    const int before = beneath->presses;
    ASSERT_EQ(run_pumping(click, [&] { overlay->tick(state); }, [&] { return beneath->presses > before; }), 0);
    EXPECT_EQ(beneath->presses, before + 1) << "state " << int(state);
  }
}

// Counts the paints of one widget.
class PaintCounter : public QObject {
 public:
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// Ticks that leave the dot's pixels as they are repaint nothing: a steady state, and the pulse
// while its small steps (1 ms of the clock each) stay within the same pixels.
TEST_F(OverlayOnScreen, TicksThatChangeNoPixelRepaintNothing) {
  auto* canvas = overlay->_window()->findChild<QGraphicsView*>();
  ASSERT_NE(canvas, nullptr);
  const struct {
    PostureState state;
    double start;
    int most_paints;  // over 100 ticks
  } cases[] = {
      {PostureState::CALIBRATING, 0.0, 0},
      // From the widest point the inset moves by 0.01 px in 0.1 s: the disc keeps its pixels.
      {PostureState::BAD, -std::numbers::pi / 6, 1},
      // Where the pulse moves fastest: 0.45 px in 0.1 s, a couple of new discs at most.
      {PostureState::BAD, 0.0, 4},
  };
  for (const auto& c : cases) {
    now = c.start;
    const QColor color = c.state == PostureState::BAD ? RED : GREY;
    pump_until(10, [&] { overlay->tick(c.state); }, [&] { return across(grab(dot), color) >= 10; });
    PaintCounter counter;
    canvas->viewport()->installEventFilter(&counter);
    for (int i = 0; i < 100; ++i) {
      now += 0.001;
      overlay->tick(c.state);
    }
    canvas->viewport()->removeEventFilter(&counter);
    EXPECT_LE(counter.paints, c.most_paints) << "state " << int(c.state) << " from t " << c.start;
  }
}

TEST_F(OverlayOnScreen, DestroyEndsEveryWindowUnderTheRoot) {
  QPointer<QWidget> child = new QWidget(overlay->root(), Qt::Window);
  child->show();
  QPointer<QWidget> win = overlay->_window();
  overlay->destroy();
  EXPECT_TRUE(child.isNull());
  EXPECT_TRUE(win.isNull());
  EXPECT_EQ(overlay->root(), nullptr);
  overlay->tick(PostureState::BAD);  // nothing left to draw; still no failure
  overlay->destroy();
}

}  // namespace
}  // namespace plumbline
