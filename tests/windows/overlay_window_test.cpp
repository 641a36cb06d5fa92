// The corner dot's window on Qt's own Windows platform, read back through user32: layered,
// transparent to the mouse and keyed on #010101, also after Qt has painted it anew. A program of
// its own, run on a screen by test_overlay_window.sh: the unit tests run on the offscreen platform.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <QGuiApplication>
#include <QWidget>

#include "overlay.h"

namespace plumbline {
namespace {

void pump(Overlay& overlay, PostureState state) {
  for (int pass = 0; pass < 30; ++pass) {
    overlay.tick(state);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void expect_keyed(QWidget* dot, const char* when) {
  SCOPED_TRACE(when);
  const HWND hwnd = reinterpret_cast<HWND>(dot->winId());
  const LONG exstyle = GetWindowLongW(hwnd, GWL_EXSTYLE);
  EXPECT_EQ(exstyle & (WS_EX_LAYERED | WS_EX_TRANSPARENT), WS_EX_LAYERED | WS_EX_TRANSPARENT);
  EXPECT_TRUE(exstyle & WS_EX_TOPMOST);
  COLORREF key = 0;
  BYTE alpha = 0;
  DWORD flags = 0;
  ASSERT_TRUE(GetLayeredWindowAttributes(hwnd, &key, &alpha, &flags)) << "not layered";
  EXPECT_TRUE(flags & LWA_COLORKEY);
  EXPECT_EQ(key, RGB(1, 1, 1));
}

TEST(OverlayWindowOnWindows, DotStaysLayeredAndKeyedWhenQtPaintsItAgain) {
  Overlay overlay;
  ASSERT_EQ(QGuiApplication::platformName().toStdString(), "windows");
  pump(overlay, PostureState::CALIBRATING);
  expect_keyed(overlay._window(), "after the first ticks");

  // Shown again, the window is flushed anew from Qt's backing store, as at its first showing.
  overlay._window()->hide();
  pump(overlay, PostureState::GOOD);
  overlay._window()->show();
  pump(overlay, PostureState::BAD);
  expect_keyed(overlay._window(), "after hiding and showing");
}

}  // namespace
}  // namespace plumbline
