// Texts, numbers and images of the feedback units that need no screen.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <stdexcept>
#include <string>

#include <QRegion>
#include <QtGlobal>

#include "app_icon.h"
#include "dashboard.h"
#include "gui_errors.h"
#include "overlay.h"
#include "test_support.h"
#include "tray.h"

namespace plumbline {
namespace {

// Fractions are cut off, not rounded: 59.9 stays "59s" and 3599.9 gives "59m 59s". Minutes keep
// counting past the hour, so 7500 seconds is "125m 00s", and negative or NaN input gives "0s".
TEST(FormatDuration, WholeSecondsMinutesWithoutHours) {
  const struct {
    double seconds;
    const char* text;
  } cases[] = {
      {-5.3, "0s"},        {0, "0s"},           {0.99, "0s"},         {59.9, "59s"},
      {60, "1m 00s"},      {61.5, "1m 01s"},    {65, "1m 05s"},       {3600 - 0.1, "59m 59s"},
      {3600, "60m 00s"},   {125 * 60, "125m 00s"}, {std::nan(""), "0s"},
  };
  for (const auto& c : cases) EXPECT_EQ(_format_duration(c.seconds), c.text) << c.seconds;
}

// Only values stored exactly are true ties: 12.5 goes to 12, 13.5 to 14 and 4.25 to 4.2. 4.45 and
// 0.05 are stored slightly above their decimal text, so they round up.
TEST(FormatValue, DegreesWithoutDecimalsOthersWithOneTiesToEven) {
  const struct {
    double value;
    const char* unit;
    const char* text;
  } cases[] = {
      {15.0, "°", "15°"}, {12.5, "°", "12°"},  {13.5, "°", "14°"},  {50, "°", "50°"},   {17, "°", "17°"},
      {4.0, "s", "4.0s"}, {4.5, "s", "4.5s"},  {5, "s", "5.0s"},    {4.25, "s", "4.2s"},
      // 4.35 is stored slightly below 4.35, so it rounds down.
      {4.35, "s", "4.3s"}, {4.45, "s", "4.5s"}, {0.05, "s", "0.1s"},
  };
  for (const auto& c : cases) EXPECT_EQ(_format_value(c.value, c.unit), c.text) << c.value << c.unit;
}

// The GUI toolkit takes the user's locale; the texts keep their decimal point all the same.
TEST(FormatValue, KeepsTheDecimalPointInACommaLocale) {
  testing::TempDir dir;
  // The locale is built in the temporary directory, so the test does not depend on de_DE being
  // installed.
  const std::string build = "localedef -i de_DE -f UTF-8 " + (dir.path() / "de_DE.UTF-8").string() + " >/dev/null 2>&1";
  if (std::system(build.c_str()) != 0) GTEST_SKIP() << "no locale sources to build de_DE from";
  // The C library looks in LOCPATH for compiled locales, so it has to be set before setlocale is
  // called.
  testing::ScopedEnv path("LOCPATH", dir.path().string().c_str());
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
  char probe[16];
  // snprintf follows the locale, so "4,5" proves that the comma is in force; without this probe
  // the test could pass under a locale that uses a point.
  std::snprintf(probe, sizeof probe, "%.1f", 4.5);
  // The texts are collected first and checked after the return to the C locale, so a failed check
  // cannot leave the comma in force for later tests.
  const std::string texts[] = {_format_value(4.5, "s"), _format_value(15.0, "°")};
  std::setlocale(LC_ALL, "C");
  ASSERT_STREQ(probe, "4,5") << "the locale did not take";
  EXPECT_EQ(texts[0], "4.5s");
  EXPECT_EQ(texts[1], "15°");
}

// The tie is judged on the number of steps, not on the value: 2.25 / 0.5 is 4.5 steps, which goes
// to 4 and gives 2.0, while 2.75 / 0.5 is 5.5 steps, which goes to 6 and gives 3.0. The whole flag
// follows the step, so 10 is whole at step 1 but not at step 0.5.
TEST(SnapToStep, NearestMultipleTiesToEvenWholeForStepOne) {
  const struct {
    double position, step, stored;
    bool whole;
  } cases[] = {
      {17.3, 1, 17, true},  {5.2, 1, 5, true},     {12.5, 1, 12, true},  {13.5, 1, 14, true},
      {5, 1, 5, true},      {30, 1, 30, true},     {2, 1, 2, true},      {10, 1, 10, true},
      {4.74, 0.5, 4.5, false}, {4.76, 0.5, 5.0, false}, {2.25, 0.5, 2.0, false}, {2.75, 0.5, 3.0, false},
      {1, 0.5, 1.0, false}, {15, 0.5, 15.0, false}, {10, 0.5, 10.0, false},
  };
  for (const auto& c : cases) {
    const Number n = _snap_to_step(c.position, c.step);
    EXPECT_EQ(n.value(), c.stored) << c.position << " step " << c.step;
    EXPECT_EQ(n.is_whole(), c.whole) << c.position << " step " << c.step;
  }
  // A whole setting is written without a decimal point, a half step with one.
  EXPECT_EQ(number_text(_snap_to_step(17.3, 1)), "17");
  EXPECT_EQ(number_text(_snap_to_step(4.76, 0.5)), "5.0");
}

// "#e0463c" becomes 0x3c46e0, which is 3950304. "#010101" reads the same in either byte order, so
// the other two colours are the ones that show the swap. A missing hash, a short text, a non-hex
// digit and an empty text must all throw.
TEST(ColorToColorref, RedInTheLowByteBlueInTheThird) {
  EXPECT_EQ(Overlay::_color_to_colorref("#010101"), 65793u);
  EXPECT_EQ(Overlay::_color_to_colorref("#e0463c"), 3950304u);
  EXPECT_EQ(Overlay::_color_to_colorref("#0000FF"), 0xff0000u);
  for (const char* bad : {"010101", "#01010", "#0101zz", ""})
    EXPECT_THROW(Overlay::_color_to_colorref(bad), std::invalid_argument) << bad;
}

TEST(TrayIconImage, CircleInTheStateColourOnFullTransparency) {
  for (PostureState state : {PostureState::CALIBRATING, PostureState::GOOD, PostureState::BAD}) {
    const Rgb rgb = TrayIcon::_color_of(state);
    const QImage image = TrayIcon::_make_icon_image(rgb);
    ASSERT_EQ(image.size(), QSize(64, 64));
    EXPECT_EQ(image.pixelColor(32, 32), QColor(rgb.r, rgb.g, rgb.b, 255));
    for (QPoint inside : {QPoint(9, 32), QPoint(54, 32), QPoint(32, 9), QPoint(32, 54)})
      EXPECT_EQ(image.pixelColor(inside), QColor(rgb.r, rgb.g, rgb.b, 255)) << inside.x() << "," << inside.y();
    // With 8 clear pixels on each side the radius is 24. (12, 12) is inside the circle's bounding
    // square but about 28 pixels from the centre, so a filled square would fail here.
    for (QPoint outside : {QPoint(0, 0), QPoint(63, 63), QPoint(7, 32), QPoint(32, 57), QPoint(12, 12)})
      EXPECT_EQ(image.pixelColor(outside), QColor(0, 0, 0, 0)) << outside.x() << "," << outside.y();
  }
  // The loop takes its expected colours from _color_of itself; this literal pins the actual green.
  EXPECT_EQ(TrayIcon::_make_icon_image(TrayIcon::_color_of(PostureState::GOOD)).pixelColor(32, 32),
            QColor(60, 170, 90, 255));
}

TEST(ProgramIcon, GreenCircleAtEachUsualSize) {
  for (int size : PROGRAM_ICON_SIZES) {
    const QImage image = status_circle_image({60, 170, 90}, size);
    ASSERT_EQ(image.size(), QSize(size, size));
    EXPECT_EQ(image.pixelColor(size / 2, size / 2), QColor(60, 170, 90, 255)) << size;
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << size;
    // This probes the middle of the right margin: at size 64 it reads column 59, within the clear
    // columns 56 to 63.
    EXPECT_EQ(image.pixelColor(size - 1 - size / 16, size / 2).alpha(), 0) << "an eighth of the side stays clear: " << size;
  }
  EXPECT_EQ(status_circle_image({60, 170, 90}, 64), TrayIcon::_make_icon_image({60, 170, 90}))
      << "the tray draws the same circle";
}

// The toolkit's chatter stays off the console; its critical messages and the program's own
// reports of failed GUI handlers still reach standard error.
TEST(ToolkitMessages, OnlyCriticalOnesAndHandlerFailuresReachStandardError) {
  // The filter has to be in place before the first message below is sent.
  quiet_toolkit_messages();
  ::testing::internal::CaptureStderr();
  qDebug("toolkit debug");
  qInfo("toolkit info");
  qWarning("QStandardPaths: XDG_RUNTIME_DIR not set");
  qCritical("toolkit critical");
  // The exception must stop inside run_handler; if it escaped, the test would end before the
  // captured text is checked.
  run_handler([] { throw std::runtime_error("slider failed"); });
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.find("toolkit debug"), std::string::npos) << err;
  EXPECT_EQ(err.find("toolkit info"), std::string::npos) << err;
  EXPECT_EQ(err.find("XDG_RUNTIME_DIR"), std::string::npos) << err;
  EXPECT_NE(err.find("toolkit critical"), std::string::npos) << err;
  EXPECT_NE(err.find("Exception in GUI event handler: slider failed"), std::string::npos) << err;
}

// The dot's pixels for each of its boxes, at one and two device pixels per pixel.
TEST(OverlayDisc, RowsMatchColumnsAndWholeBoxesAreFilled) {
  const struct {
    double inset, ratio;
    QRect extent;  // device pixels
    int widest_row_of_first;
  } cases[] = {
      {6, 1, {6, 6, 10, 10}, 4},   {2, 1, {2, 2, 18, 18}, 6},   {5, 1, {5, 5, 12, 12}, 4},
      {3.5, 1, {4, 4, 14, 14}, 8}, {6, 2, {12, 12, 20, 20}, 6}, {2, 2, {4, 4, 36, 36}, 8},
  };
  for (const auto& c : cases) {
    // The box is in logical pixels and the expected extent in device pixels: inset 6 leaves a side
    // of 10, which at ratio 2 starts at 12 and spans 20. Inset 3.5 at ratio 1 puts the edges in
    // mid-pixel, and the extent is then 14 wide from pixel 4.
    const QRectF box(c.inset, c.inset, 22 - 2 * c.inset, 22 - 2 * c.inset);
    // QRegion orders its rectangles from top to bottom, so the first and last ones belong to the
    // top and bottom rows.
    const QRegion disc = Overlay::_disc_pixels(box, c.ratio);
    EXPECT_EQ(disc.boundingRect(), c.extent) << "inset " << c.inset << " ratio " << c.ratio;
    // The first row is a short run in the middle, the same as the last one.
    const QRect first = *disc.begin(), last = *(disc.end() - 1);
    EXPECT_EQ(first.width(), c.widest_row_of_first) << "inset " << c.inset << " ratio " << c.ratio;
    EXPECT_EQ(first.width(), last.width());
    // QRect::right() is the last pixel inside the rectangle, so both differences count the empty
    // pixels beside the run. In the first case a run of 4 within 10 leaves 3 on each side.
    EXPECT_EQ(first.left() - c.extent.left(), c.extent.right() - first.right()) << "centred";
  }
}

}  // namespace
}  // namespace plumbline
