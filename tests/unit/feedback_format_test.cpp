// Texts, numbers and images of the feedback units that need no screen.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>

#include "dashboard.h"
#include "overlay.h"
#include "test_support.h"
#include "tray.h"

namespace plumbline {
namespace {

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
  const std::string build = "localedef -i de_DE -f UTF-8 " + (dir.path() / "de_DE.UTF-8").string() + " >/dev/null 2>&1";
  if (std::system(build.c_str()) != 0) GTEST_SKIP() << "no locale sources to build de_DE from";
  testing::ScopedEnv path("LOCPATH", dir.path().string().c_str());
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 4.5);
  const std::string texts[] = {_format_value(4.5, "s"), _format_value(15.0, "°")};
  std::setlocale(LC_ALL, "C");
  ASSERT_STREQ(probe, "4,5") << "the locale did not take";
  EXPECT_EQ(texts[0], "4.5s");
  EXPECT_EQ(texts[1], "15°");
}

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
    for (QPoint outside : {QPoint(0, 0), QPoint(63, 63), QPoint(7, 32), QPoint(32, 57), QPoint(12, 12)})
      EXPECT_EQ(image.pixelColor(outside), QColor(0, 0, 0, 0)) << outside.x() << "," << outside.y();
  }
  EXPECT_EQ(TrayIcon::_make_icon_image(TrayIcon::_color_of(PostureState::GOOD)).pixelColor(32, 32),
            QColor(60, 170, 90, 255));
}

}  // namespace
}  // namespace plumbline
