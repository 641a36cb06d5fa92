// The dashboard on a real X server (Xvfb with openbox), driven with xdotool.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QWindow>

#include "app_icon.h"
#include "dashboard.h"
#include "monitor.h"
#include "overlay.h"
#include "settings.h"
#include "test_support.h"
#include "x_screen.h"

namespace plumbline {
namespace {

using testing::read_file;
using testing::ScopedEnv;
using testing::TempDir;
using testing::XScreen;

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

  // Runs the events until ready() holds, at most 10 s (times the scale).
  bool settle(const std::function<bool()>& ready) { return pump_until(10, [this] { overlay.tick(monitor.state()); }, ready); }
  static bool exposed(QWidget* w) { return w && w->isVisible() && w->windowHandle() && w->windowHandle()->isExposed(); }
  QWidget* open() {
    dashboard.show();
    EXPECT_TRUE(settle([this] { return exposed(dashboard._window()); })) << "the dashboard did not show";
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
    EXPECT_TRUE(settle([&] { return shows(QString("Calibrating... sit up straight ") + text); })) << t;
  }
  // A reading ends calibration: green and the em-dash sentence.
  monitor.update(PostureReading{10, 2});
  EXPECT_TRUE(settle([&] { return shows(QString::fromUtf8("Good posture — 0s")); }));
  now = 165.0;
  monitor.update(PostureReading{10, 2});
  EXPECT_TRUE(settle([&] { return shows(QString::fromUtf8("Good posture — 1m 01s")); }));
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
  ASSERT_EQ(run_pumping(drag, [this] { overlay.tick(monitor.state()); },
                        [this] { return std::filesystem::exists(settings_file); }),
            0);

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
    EXPECT_TRUE(settle([&] { return shows(QString::fromUtf8(c.label)); })) << c.position;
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
    settle([&] { return s->hasFocus(); });
    std::string input = c.input;
    if (auto at = input.find('@'); at != std::string::npos) input.replace(at, 1, point_on(s, 0.5));
    if (auto at = input.find('>'); at != std::string::npos) input.replace(at, 1, point_on(s, 0.95));
    std::filesystem::remove(settings_file);
    ASSERT_EQ(run_pumping("xdotool " + input + " mousemove 0 0", tick,
                          [this] { return std::filesystem::exists(settings_file); }),
              0)
        << input;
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
  EXPECT_TRUE(settle([&] { return shows(QString::fromUtf8("Bad posture — 60m 00s")); }));
  EXPECT_TRUE(shows("This session: 5s good, 60m 00s bad"));
  now += 65;
  monitor.update(PostureReading{30, 2});
  EXPECT_TRUE(settle([&] { return shows(QString::fromUtf8("Bad posture — 61m 05s")); }));
  EXPECT_TRUE(shows("This session: 5s good, 61m 05s bad"));
}

TEST_F(DashboardOnScreen, LongerCalibrationCountsAtTheNextRefresh) {
  now = 100.2;
  open();
  EXPECT_TRUE(shows("Calibrating... sit up straight (3s)"));
  move_to(3, 8);
  EXPECT_TRUE(settle([&] { return shows("Calibrating... sit up straight (8s)"); }));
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
  settle([&] { return shows("20°") && !shows(NOTE); });
  move_to(0, 21);
  settle([&] { return shows("21°"); });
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
  EXPECT_TRUE(settle([&] { return shows(NOTE); }));
  EXPECT_EQ(read_file(settings_file), settings.text());
}

// Saves into folders that only a mount namespace can give: a full file system, a folder without
// write permission and a read-only file system. tests/screen/with_unwritable_folders.sh makes them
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
    settle([&] { return shows(QString::fromStdString(std::to_string(value) + "°")) && !shows(NOTE); });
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
    EXPECT_TRUE(settle([&] { return shows(NOTE); })) << texts().back().toStdString();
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
    pump_until(0.5, [this] { overlay.tick(monitor.state()); }, [&] { return win.isNull() || !win->isVisible(); });
  }
  ASSERT_FALSE(win.isNull());
  EXPECT_FALSE(win->isVisible());

  QWidget other(nullptr, Qt::Window);
  other.setGeometry(win->geometry().adjusted(-20, -20, 20, 20));
  other.show();
  settle([&] { return exposed(&other) && other.isActiveWindow(); });
  dashboard.show();
  settle([&] { return win->isVisible() && win->isActiveWindow(); });
  EXPECT_EQ(dashboard._window(), win.data()) << "a second window was built";
  EXPECT_TRUE(win->isVisible());
  EXPECT_TRUE(win->isActiveWindow()) << "show must raise and focus the window";
  EXPECT_FALSE(std::filesystem::exists(settings_file));
}

}  // namespace
}  // namespace plumbline
