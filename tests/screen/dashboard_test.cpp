// The overlay, the dashboard and the tray icon on a real X server (Xvfb with openbox), looked
// at through screen grabs and driven with xdotool.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <numbers>
#include <string>
#include <thread>

#include <QAction>
#include <QApplication>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSlider>

#include "app_icon.h"
#include "camera.h"
#include "dashboard.h"
#include "main.h"
#include "monitor.h"
#include "overlay.h"
#include "platform/x11.h"
#include "settings.h"
#include "test_support.h"
#include "tray.h"

namespace plumbline {
namespace {

using testing::read_file;
using testing::ScopedEnv;
using testing::TempDir;

pid_t spawn(const std::vector<std::string>& argv, int keep_fd = -1) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    if (keep_fd >= 0) fcntl(keep_fd, F_SETFD, 0);
    execvp(args[0], args.data());
    _exit(127);
  }
  return pid;
}

// One Xvfb of 800 x 600 with openbox for the whole suite; Qt talks to it through xcb.
class XScreen : public ::testing::Test {
 protected:
  static inline pid_t xvfb = -1, wm = -1;
  static inline char runtime_dir[] = "/tmp/plumbline-runtime-XXXXXX";

  static void SetUpTestSuite() {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    // -noreset: the server would otherwise reset whenever its last client leaves, and refuse
    // connections while it does.
    xvfb = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "800x600x24", "-nolisten", "tcp", "-noreset"},
                 fds[1]);
    close(fds[1]);
    char number[32] = {};
    const ssize_t n = read(fds[0], number, sizeof number - 1);
    close(fds[0]);
    ASSERT_GT(n, 0) << "Xvfb did not start";
    const std::string display = ":" + std::string(number, number + std::strcspn(number, "\n"));
    setenv("DISPLAY", display.c_str(), 1);
    for (int i = 0; i < 100 && !x11_display_available(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(x11_display_available()) << "Xvfb on " << display << " does not answer";
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    // A runtime folder of the suite's own: the program claims its one running copy there.
    if (mkdtemp(runtime_dir)) setenv("XDG_RUNTIME_DIR", runtime_dir, 1);
    wm = spawn({"openbox", "--sm-disable"});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }

  static void TearDownTestSuite() {
    for (pid_t pid : {wm, xvfb})
      if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
      }
    std::error_code ignored;
    if (getenv("XDG_RUNTIME_DIR") == std::string_view(runtime_dir)) std::filesystem::remove_all(runtime_dir, ignored);
  }

  // Runs the events for a while, as the main loop does.
  static void pump_for(double seconds, const std::function<void()>& tick) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      tick();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  // Runs a shell command (xdotool) to its end while the events keep running.
  static int run_pumping(const std::string& command, const std::function<void()>& tick) {
    auto done = std::async(std::launch::async, [command] { return std::system(command.c_str()); });
    while (done.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) tick();
    pump_for(0.2, tick);
    return done.get();
  }

  static QImage grab(QRect area) {
    return QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
  }
};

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
    beneath = std::make_unique<Beneath>();
    beneath->setGeometry(dot.adjusted(-40, -40, 40, 40));
    beneath->show();
    pump_for(0.5, [this] { overlay->tick(PostureState::CALIBRATING); });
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
  pump_for(0.5, [this] { overlay->tick(PostureState::CALIBRATING); });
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
    pump_for(0.3, [&] { overlay->tick(c.state); });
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
    pump_for(0.4, [&] { overlay.tick(c.state); });
    const QImage image = grab_device();
    ASSERT_EQ(image.size(), QSize(44, 44));
    const QRegion expected = Overlay::_disc_pixels(QRectF(c.inset, c.inset, 22 - 2 * c.inset, 22 - 2 * c.inset), 2.0);
    int wrong = 0;
    for (int y = 0; y < 44; ++y)
      for (int x = 0; x < 44; ++x) {
        const QColor want = expected.contains(QPoint(x, y)) ? c.color : WHITE;
        if (image.pixelColor(x, y) != want) ++wrong;
      }
    EXPECT_EQ(wrong, 0) << "state " << int(c.state) << ": pixels off the device-resolution disc";
  }
}

TEST_F(OverlayOnScreen, ClicksOnTheDotReachTheWindowBeneathInEveryState) {
  const QPoint centre = dot.center();
  const std::string click = "xdotool mousemove " + std::to_string(centre.x()) + " " + std::to_string(centre.y()) +
                            " click 1";
  for (PostureState state : {PostureState::CALIBRATING, PostureState::BAD, PostureState::GOOD, PostureState::BAD}) {
    // Long enough for a window manager to have dealt with the window's new shape.
    pump_for(0.6, [&] { overlay->tick(state); });
    const int before = beneath->presses;
    ASSERT_EQ(run_pumping(click, [&] { overlay->tick(state); }), 0);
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
    pump_for(0.3, [&] { overlay->tick(c.state); });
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

class DashboardOnScreen : public XScreen {
 protected:
  TempDir dir;
  ScopedEnv env{"LOCALAPPDATA", dir.path().c_str()};
  std::filesystem::path settings_file = dir.path() / "Plumbline" / "settings.json";
  double now = 100.0;
  Overlay overlay;
  Settings settings;
  PostureMonitor monitor{settings, [this] { return now; }};
  int recalibrations = 0;
  Dashboard dashboard{overlay.root(), settings, monitor, [this] { ++recalibrations; }};

  void pump(double seconds) { pump_for(seconds, [this] { overlay.tick(monitor.state()); }); }
  QWidget* open() {
    dashboard.show();
    pump(0.5);
    return dashboard._window();
  }
  std::vector<QString> texts() const {
    std::vector<QString> out;
    for (QLabel* label : dashboard._window()->findChildren<QLabel*>()) out.push_back(label->text());
    return out;
  }
  bool shows(const QString& text) const {
    const auto all = texts();
    return std::find(all.begin(), all.end(), text) != all.end();
  }
  QSlider* slider(int row) const { return dashboard._window()->findChildren<QSlider*>().at(row); }
  // Puts a slider's knob at `position` of its setting's range, from low to high.
  void move_to(int row, double position) const {
    static const double lows[] = {5, 1, 1, 2}, highs[] = {30, 15, 10, 10};
    QSlider* s = slider(row);
    s->setValue(static_cast<int>(std::lround((position - lows[row]) / (highs[row] - lows[row]) * s->maximum())));
  }
};

TEST_F(DashboardOnScreen, ShowsTheStateTotalsAndSettings) {
  now = 100.2;
  QWidget* win = open();
  ASSERT_NE(win, nullptr);
  EXPECT_EQ(win->windowTitle(), "Plumbline");
  EXPECT_EQ(win->minimumSize(), win->maximumSize()) << "the window must not be resizable";
  for (const char* text : {"Calibrating... sit up straight (3s)", "This session: 0s good, 0s bad", "Sensitivity",
                           "Alert after (bad posture)", "Clear after (good posture)", "Calibration length", "15°",
                           "4.0s", "2.0s", "3.0s", "Settings apply immediately and are saved automatically."})
    EXPECT_TRUE(shows(QString::fromUtf8(text))) << text;
  EXPECT_EQ(win->findChild<QPushButton*>()->text(), "Recalibrate Now");

  // The countdown rounds to the nearest second, ties to even.
  for (auto [t, text] : {std::pair{100.5, "(2s)"}, {101.6, "(1s)"}, {102.5, "(0s)"}, {104.0, "(0s)"}}) {
    now = t;
    pump(0.6);
    EXPECT_TRUE(shows(QString("Calibrating... sit up straight ") + text)) << t;
  }
  // A reading ends calibration: green and the em-dash sentence.
  monitor.update(PostureReading{10, 2});
  pump(0.6);
  EXPECT_TRUE(shows(QString::fromUtf8("Good posture — 0s")));
  now = 165.0;
  monitor.update(PostureReading{10, 2});
  pump(0.6);
  EXPECT_TRUE(shows(QString::fromUtf8("Good posture — 1m 01s")));
  EXPECT_TRUE(shows("This session: 1m 01s good, 0s bad"));

  win->findChild<QPushButton*>()->click();
  EXPECT_EQ(recalibrations, 1);
  EXPECT_FALSE(std::filesystem::exists(settings_file)) << "nothing was moved, nothing may be written";
}

// Task bars and window lists take the icon from the window's _NET_WM_ICON.
TEST_F(DashboardOnScreen, WindowCarriesTheProgramIconAtEachSize) {
  QWidget* win = open();
  const std::string command = "xprop -id " + std::to_string(win->winId()) + " -len 4000000 _NET_WM_ICON";
  std::unique_ptr<FILE, int (*)(FILE*)> out(popen(command.c_str(), "r"), pclose);
  ASSERT_TRUE(out);
  std::string text;
  for (std::array<char, 4096> chunk{}; fgets(chunk.data(), chunk.size(), out.get());) text += chunk.data();
  for (int size : PROGRAM_ICON_SIZES) {
    const std::string icon = "Icon (" + std::to_string(size) + " x " + std::to_string(size) + ")";
    EXPECT_NE(text.find(icon), std::string::npos) << "no " << icon << " in xprop's " << text.size() << " characters";
  }
}

TEST_F(DashboardOnScreen, DraggingSensitivityWritesTheSettingsFile) {
  open();
  QSlider* sensitivity = slider(0);
  // The knob of a slider at 15 in 5..30 sits 40% along the groove.
  const QRect groove(sensitivity->mapToGlobal(QPoint(0, 0)), sensitivity->size());
  const int y = groove.center().y();
  const int knob_x = groove.x() + static_cast<int>(0.4 * groove.width());
  const std::string drag = "xdotool mousemove " + std::to_string(knob_x) + " " + std::to_string(y) +
                           " mousedown 1 mousemove " + std::to_string(knob_x + 15) + " " + std::to_string(y) +
                           " mousemove " + std::to_string(knob_x + 30) + " " + std::to_string(y) + " mouseup 1";
  ASSERT_EQ(run_pumping(drag, [this] { overlay.tick(monitor.state()); }), 0);

  ASSERT_TRUE(std::filesystem::exists(settings_file));
  EXPECT_TRUE(settings.deviation_threshold_degrees.is_whole());
  EXPECT_GT(settings.deviation_threshold_degrees.value(), 15);
  EXPECT_EQ(read_file(settings_file), settings.text());
  EXPECT_TRUE(shows(QString::fromStdString(_format_value(settings.deviation_threshold_degrees, "°"))));
  // The other three keep what loading gave them.
  EXPECT_FALSE(settings.bad_posture_hold_seconds.is_whole());
  EXPECT_EQ(settings.bad_posture_hold_seconds.value(), 4.0);
}

TEST_F(DashboardOnScreen, SliderPositionsSnapAndSaveEveryTime) {
  open();
  const struct {
    int row;
    double position;
    const char* label;
  } cases[] = {{0, 17.3, "17°"}, {1, 4.74, "4.5s"}, {1, 4.76, "5.0s"}, {3, 5.2, "5.0s"}, {0, 30, "30°"}, {2, 1, "1.0s"}};
  for (const auto& c : cases) {
    std::filesystem::remove(settings_file);
    move_to(c.row, c.position);
    pump(0.05);
    EXPECT_TRUE(shows(QString::fromUtf8(c.label))) << c.position;
    EXPECT_EQ(read_file(settings_file), settings.text()) << c.position;
  }
  EXPECT_EQ(settings.calibration_seconds.is_whole(), true);
  EXPECT_NE(read_file(settings_file).find("\"calibration_seconds\": 5\n"), std::string::npos);
}

// Keys, wheel notches and trough clicks as the user gives them, through the X server.
TEST_F(DashboardOnScreen, KeysWheelAndTroughMoveWholeSteps) {
  QWidget* win = open();
  const auto tick = [this] { overlay.tick(monitor.state()); };
  ASSERT_EQ(run_pumping("xdotool windowactivate --sync " + std::to_string(win->winId()), tick), 0);
  const auto point_on = [](QSlider* s, double along) {
    const QPoint p = s->mapToGlobal(QPoint(static_cast<int>(along * s->width()), s->height() / 2));
    return std::to_string(p.x()) + " " + std::to_string(p.y());
  };
  const struct {
    int row;
    std::string input;  // xdotool's words; "@" stands for the slider's middle
    const char* attr;
    double value;
  } cases[] = {
      {0, "key Right", "deviation_threshold_degrees", 16},  // from 15, one step of 1°
      {0, "key Right", "deviation_threshold_degrees", 17},
      {0, "key Left", "deviation_threshold_degrees", 16},
      {0, "key Prior", "deviation_threshold_degrees", 21},  // Page Up: five steps
      {0, "key Next", "deviation_threshold_degrees", 16},
      {0, "mousemove @ click 4", "deviation_threshold_degrees", 17},  // one notch up
      {0, "mousemove @ click 5 click 5", "deviation_threshold_degrees", 15},
      {1, "key Right", "bad_posture_hold_seconds", 4.5},  // from 4.0, one step of 0.5 s
      {1, "mousemove @ click 5", "bad_posture_hold_seconds", 4.0},
      {2, "mousemove @ click 4", "good_posture_hold_seconds", 2.5},
      {3, "key Right", "calibration_seconds", 4},  // from 3, one step of 1 s
      {3, "mousemove > click 1", "calibration_seconds", 9},  // trough right of the knob: a page
  };
  for (const auto& c : cases) {
    QSlider* s = slider(c.row);
    s->setFocus();
    pump(0.1);
    std::string input = c.input;
    if (auto at = input.find('@'); at != std::string::npos) input.replace(at, 1, point_on(s, 0.5));
    if (auto at = input.find('>'); at != std::string::npos) input.replace(at, 1, point_on(s, 0.95));
    std::filesystem::remove(settings_file);
    ASSERT_EQ(run_pumping("xdotool " + input + " mousemove 0 0", tick), 0) << input;
    EXPECT_EQ(settings.field(c.attr)->value(), c.value) << c.attr << " after " << c.input;
    ASSERT_TRUE(std::filesystem::exists(settings_file)) << c.input;
    EXPECT_EQ(read_file(settings_file), settings.text()) << c.input;
  }
}

// One update an hour after the last, in bad posture: the texts show the hour in minutes.
TEST_F(DashboardOnScreen, AnHourBetweenTwoUpdatesShowsAsSixtyMinutes) {
  open();
  for (auto [t, neck] : {std::pair{101.0, 10.0}, {103.0, 10.0}, {104.0, 30.0}, {108.0, 30.0}}) {
    now = t;
    monitor.update(PostureReading{neck, 2});
  }
  ASSERT_EQ(monitor.state(), PostureState::BAD);
  now = 108 + 3600;
  monitor.update(PostureReading{30, 2});
  pump(0.6);
  EXPECT_TRUE(shows(QString::fromUtf8("Bad posture — 60m 00s")));
  EXPECT_TRUE(shows("This session: 5s good, 60m 00s bad"));
  now += 65;
  monitor.update(PostureReading{30, 2});
  pump(0.6);
  EXPECT_TRUE(shows(QString::fromUtf8("Bad posture — 61m 05s")));
  EXPECT_TRUE(shows("This session: 5s good, 61m 05s bad"));
}

TEST_F(DashboardOnScreen, LongerCalibrationCountsAtTheNextRefresh) {
  now = 100.2;
  open();
  EXPECT_TRUE(shows("Calibrating... sit up straight (3s)"));
  move_to(3, 8);
  pump(0.6);
  EXPECT_TRUE(shows("Calibrating... sit up straight (8s)"));
  EXPECT_TRUE(shows("8.0s"));
}

const char* const NOTE = "Settings apply immediately and are saved automatically.";

// While saves fail the note says so with the system's reason; the value stays in effect, and the
// note comes back to its own text with the next save that works.
TEST_F(DashboardOnScreen, FailedSaveShowsInTheNoteUntilASaveWorks) {
  open();
  ASSERT_TRUE(shows(NOTE));
  // The data folder's place is taken by a file, so nothing can be written.
  std::filesystem::create_directories(dir.path());
  testing::write_file(dir.path() / "Plumbline", "not a folder");
  ::testing::internal::CaptureStderr();
  move_to(0, 20);
  pump(0.6);
  move_to(0, 21);
  pump(0.6);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << "one line for the failure, not one a save: " << err;
  EXPECT_EQ(err.find("Exception in GUI event handler"), std::string::npos) << err;
  EXPECT_EQ(settings.deviation_threshold_degrees.value(), 21);
  EXPECT_TRUE(shows("21°"));
  EXPECT_FALSE(shows(NOTE));
  const std::error_code exists = std::make_error_code(std::errc::file_exists);
  const std::error_code not_folder = std::make_error_code(std::errc::not_a_directory);
  EXPECT_TRUE(shows(QString::fromStdString("Settings apply but could not be saved:\n" + exists.message())) ||
              shows(QString::fromStdString("Settings apply but could not be saved:\n" + not_folder.message())))
      << texts().back().toStdString();
  EXPECT_TRUE(shows("Calibrating... sit up straight (3s)")) << "the refresh went on";

  std::filesystem::remove(dir.path() / "Plumbline");
  move_to(0, 22);
  pump(0.1);
  EXPECT_TRUE(shows(NOTE));
  EXPECT_EQ(read_file(settings_file), settings.text());
}

// Saves into folders that only a mount namespace can give: a full file system, a folder without
// write permission and a read-only file system. tests/unit/with_unwritable_folders.sh makes them
// and names their parent in PLUMBLINE_UNWRITABLE; elsewhere this test has nothing to do.
TEST_F(DashboardOnScreen, SavesIntoAFullOrReadOnlyFolderShowInTheNote) {
  const char* root = std::getenv("PLUMBLINE_UNWRITABLE");
  if (!root) GTEST_SKIP() << "run by with_unwritable_folders.sh";
  const std::filesystem::path base = root;
  TempDir writable;
  const struct {
    const char* folder;
    std::errc reason;
    std::function<void()> make_writable;
  } cases[] = {
      {"full", std::errc::no_space_on_device, [&] { std::filesystem::remove(base / "full" / "filler"); }},
      {"readonly", std::errc::permission_denied,
       [&] {
         std::filesystem::permissions(base / "readonly" / "Plumbline", std::filesystem::perms::owner_write,
                                      std::filesystem::perm_options::add);
       }},
      {"rofs", std::errc::read_only_file_system, [] {}},
  };
  open();
  int value = 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    auto local = std::make_unique<ScopedEnv>("LOCALAPPDATA", (base / c.folder).c_str());
    const auto file = base / c.folder / "Plumbline" / "settings.json";
    const std::string old = read_file(file);
    ::testing::internal::CaptureStderr();
    move_to(0, ++value);
    pump(0.1);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(settings.deviation_threshold_degrees.value(), value) << "the value stays in effect";
    EXPECT_TRUE(shows(QString::fromStdString(std::to_string(value) + "°")));
    EXPECT_TRUE(shows(QString::fromStdString("Settings apply but could not be saved:\n" +
                                             std::make_error_code(c.reason).message())))
        << texts().back().toStdString();
    EXPECT_EQ(read_file(file), old) << "the old file stays as it was";

    c.make_writable();
    if (c.reason == std::errc::read_only_file_system) local = std::make_unique<ScopedEnv>("LOCALAPPDATA", writable.path().c_str());
    move_to(0, ++value);
    pump(0.1);
    EXPECT_TRUE(shows(NOTE)) << texts().back().toStdString();
    local.reset();
  }
}

TEST_F(DashboardOnScreen, CloseHidesAndShowBringsBackTheSameWindow) {
  QPointer<QWidget> win = open();
  ASSERT_TRUE(win->isVisible());
  // The window manager's close request, as from the title bar.
  // Under load the window manager may not have given it the focus yet when the key arrives,
  // so the request is repeated while the window still shows.
  const std::string close = "xdotool windowactivate --sync " + std::to_string(win->winId()) + " key alt+F4";
  for (int attempt = 0; attempt < 5 && !win.isNull() && win->isVisible(); ++attempt) {
    ASSERT_EQ(run_pumping(close, [this] { overlay.tick(monitor.state()); }), 0);
    pump(0.3);
  }
  ASSERT_FALSE(win.isNull());
  EXPECT_FALSE(win->isVisible());

  QWidget other(nullptr, Qt::Window);
  other.setGeometry(win->geometry().adjusted(-20, -20, 20, 20));
  other.show();
  pump(0.5);
  dashboard.show();
  pump(0.5);
  EXPECT_EQ(dashboard._window(), win.data()) << "a second window was built";
  EXPECT_TRUE(win->isVisible());
  EXPECT_TRUE(win->isActiveWindow()) << "show must raise and focus the window";
  EXPECT_FALSE(std::filesystem::exists(settings_file));
}

class TrayOnScreen : public XScreen {
 protected:
  Overlay overlay;
  int opens = 0, recalibrations = 0, quits = 0;
  TrayIcon tray{[this] { ++recalibrations; }, [this] { ++opens; }, [this] { ++quits; }};
  QList<QAction*> entries() { return tray._service()->contextMenu()->actions(); }
};

TEST_F(TrayOnScreen, MenuEntriesInOrderWithOpenAsDefault) {
  ASSERT_EQ(tray._service()->toolTip(), "Plumbline");
  const auto actions = entries();
  ASSERT_EQ(actions.size(), 3);
  EXPECT_EQ(actions[0]->text(), "Open Plumbline");
  EXPECT_EQ(actions[1]->text(), "Recalibrate");
  EXPECT_EQ(actions[2]->text(), "Quit");
  EXPECT_EQ(tray._service()->contextMenu()->defaultAction(), actions[0]);
  tray.run_detached();
  actions[0]->trigger();
  emit tray._service()->activated(QSystemTrayIcon::Trigger);
  actions[1]->trigger();
  EXPECT_EQ(opens, 2);
  EXPECT_EQ(recalibrations, 1);
  EXPECT_EQ(quits, 0);
}

TEST_F(TrayOnScreen, IconFollowsTheLastState) {
  for (PostureState state : {PostureState::GOOD, PostureState::BAD, PostureState::BAD, PostureState::CALIBRATING}) {
    tray.set_state(state);
    const Rgb rgb = TrayIcon::_color_of(state);
    const QImage shown = tray._service()->icon().pixmap(64, 64).toImage();
    EXPECT_EQ(shown.pixelColor(32, 32), QColor(rgb.r, rgb.g, rgb.b)) << int(state);
    EXPECT_EQ(shown.pixelColor(0, 0).alpha(), 0);
  }
}

TEST_F(TrayOnScreen, QuitCallsOnQuitThenHidesAndStopIsSafeAfterwards) {
  tray.run_detached();
  overlay.tick(PostureState::CALIBRATING);
  entries()[2]->trigger();
  EXPECT_EQ(quits, 1);
  EXPECT_FALSE(tray._service()->isVisible());
  tray.set_state(PostureState::BAD);
  overlay.destroy();
  tray.stop();
  tray.stop();
  tray.set_state(PostureState::GOOD);
  EXPECT_EQ(tray._service(), nullptr);
}

// The whole program on the screen, with one of its operations made to fail.
class ProgramOnScreen : public XScreen {
 protected:
  TempDir dir;
  ScopedEnv env{"LOCALAPPDATA", dir.path().c_str()};

  static bool shell(const std::string& command) { return std::system(command.c_str()) == 0; }
  // The error box: a dialog titled Plumbline (the dashboard is an ordinary window).
  static std::string error_box() {
    std::array<char, 64> line{};
    std::unique_ptr<FILE, int (*)(FILE*)> out(
        popen("for id in $(xdotool search --onlyvisible --name '^Plumbline$' 2>/dev/null); do "
              "xprop -id $id _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q DIALOG && echo $id; done",
              "r"),
        pclose);
    if (!out || !fgets(line.data(), line.size(), out.get())) return "";
    return std::string(line.data(), std::strcspn(line.data(), "\n"));
  }
  static bool dot_shown() {
    return shell("for id in $(xdotool search --onlyvisible --class '^plumbline$' 2>/dev/null); do "
                 "xdotool getwindowgeometry $id; done | grep -q 'Geometry: 22x22'");
  }
};

TEST_F(ProgramOnScreen, FailingShutdownCallIsReportedBeforeTheSkippedPartsGo) {
  std::atomic<bool> dot_at_report{false};
  auto watcher = std::async(std::launch::async, [&] {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::string box;
    while (box.empty() && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      box = error_box();
    }
    if (box.empty()) return false;
    dot_at_report = dot_shown();
    for (int i = 0; i < 40 && shell("xdotool getwindowname " + box + " >/dev/null 2>&1"); ++i) {
      shell("xdotool windowfocus " + box + " key Return 2>/dev/null");
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    return true;
  });
  int passes = 0;
  ::testing::internal::CaptureStderr();
  const int status = run_program([] { return Camera::from_file(testing::fixture("astronaut.png"), /*loop=*/true); },
                                 [&](LoopOps& ops) {
                                   ops.tick = [&passes, tick = ops.tick](PostureState state) {
                                     tick(state);
                                     if (++passes == 100) throw std::runtime_error("pass failed");
                                   };
                                   ops.release_camera = [] { throw std::runtime_error("camera stuck"); };
                                 });
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 1);
  ASSERT_TRUE(watcher.get()) << "no error box appeared";
  // Before it, only the line that says this screen has no tray.
  EXPECT_EQ(err, "No system tray found: showing the Plumbline window instead; closing it quits.\n"
                 "Plumbline crashed:\ncamera stuck\n");
  // The overlay's destroy() came after the failing call: it was skipped, so the dot is still
  // there while the box shows, and goes only once the box is dismissed.
  EXPECT_TRUE(dot_at_report) << "the skipped shutdown steps ran before the report";
  EXPECT_FALSE(dot_shown());
}

}  // namespace
}  // namespace plumbline
