// The corner dot's window on Qt's own Windows platform, read back through user32: layered,
// transparent to the mouse and keyed on #010101, also after Qt has painted it anew. A program of
// its own, run on a screen by test_overlay_window.sh: the unit tests run on the offscreen platform.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QSlider>
#include <QStyle>
#include <QWidget>

#include "dashboard.h"
#include "monitor.h"
#include "overlay.h"
#include "settings.h"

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

// Qt builds in only its plain "windows" style; the Vista one (and from Qt 6.7 the Windows 11 one
// in the same plugin) comes from the deployed styles folder, and Qt picks it on every Windows.
TEST(OverlayWindowOnWindows, DashboardTakesTheDeployedWindowsStyle) {
  Overlay overlay;
  const QStyle* style = QApplication::style();
  const std::string name = style->name().toStdString();
  // The DLL that holds the style's code.
  HMODULE module = nullptr;
  ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                 reinterpret_cast<LPCWSTR>(style->metaObject()), &module));
  wchar_t path[MAX_PATH] = {};
  ASSERT_GT(GetModuleFileNameW(module, path, MAX_PATH), 0u);
  const std::string file = QString::fromWCharArray(path).replace('\\', '/').toStdString();
  std::printf("style %s from %s\n", name.c_str(), file.c_str());
  EXPECT_TRUE(name == "windowsvista" || name == "windows11") << name;
  EXPECT_NE(file.find("/styles/"), std::string::npos) << file;
}

// A screen reader reaches the dashboard: Qt's accessibility is built in (the whole tree down to the
// button's name), and its window answers UI Automation's WM_GETOBJECT with a provider.
TEST(OverlayWindowOnWindows, DashboardIsAccessibleToScreenReaders) {
  Overlay overlay;
  Settings settings;
  PostureMonitor monitor(settings);
  Dashboard dashboard(overlay.root(), settings, monitor, [] {});
  dashboard.show();
  pump(overlay, PostureState::CALIBRATING);
  QWidget* win = dashboard._window();
  ASSERT_NE(win, nullptr);
  QAccessibleInterface* root = QAccessible::queryAccessibleInterface(win);
  ASSERT_NE(root, nullptr);
  EXPECT_TRUE(root->isValid());
  bool button = false;
  for (int i = 0; i < root->childCount(); ++i) {
    QAccessibleInterface* child = root->child(i);
    button |= child && child->role() == QAccessible::Button && child->text(QAccessible::Name) == "Recalibrate Now";
  }
  EXPECT_TRUE(button) << "no button named \"Recalibrate Now\" among " << root->childCount() << " children";
  const auto hwnd = reinterpret_cast<HWND>(win->winId());
  // UiaRootObjectId; MinGW-w64 10's <uiautomationcoreapi.h>, which defines it, does not compile as C++.
  constexpr LPARAM uia_root_object_id = -25;
  const LRESULT provider = SendMessageW(hwnd, WM_GETOBJECT, 0, uia_root_object_id);
  std::printf("WM_GETOBJECT answered %lld\n", static_cast<long long>(provider));
  EXPECT_NE(provider, 0) << "no UI Automation provider for the dashboard's window";
}

// At whatever display scaling the system has: every text, button and slider of the dashboard
// gets at least the room it asks for, inside the window, and the window fits on the screen.
TEST(OverlayWindowOnWindows, DashboardShowsEveryTextAndSliderWhole) {
  Overlay overlay;
  Settings settings;
  PostureMonitor monitor(settings);
  Dashboard dashboard(overlay.root(), settings, monitor, [] {});
  dashboard.show();
  pump(overlay, PostureState::CALIBRATING);
  QWidget* win = dashboard._window();
  ASSERT_NE(win, nullptr);
  std::printf("device pixel ratio %.2f, dashboard %dx%d\n", win->devicePixelRatioF(), win->width(), win->height());
  const auto whole = [win](QWidget* widget, QSize wanted, const std::string& what) {
    SCOPED_TRACE(what);
    EXPECT_GE(widget->width(), wanted.width());
    EXPECT_GE(widget->height(), wanted.height());
    EXPECT_TRUE(win->rect().contains(QRect(widget->mapTo(win, QPoint(0, 0)), widget->size())))
        << "outside the window";
  };
  int texts = 0;
  for (QLabel* label : win->findChildren<QLabel*>()) {
    whole(label, label->sizeHint(), "label " + label->text().toStdString());
    texts += !label->text().isEmpty();
  }
  EXPECT_GE(texts, 11);
  for (QAbstractButton* button : win->findChildren<QAbstractButton*>())
    whole(button, button->sizeHint(), "button " + button->text().toStdString());
  const auto sliders = win->findChildren<QSlider*>();
  EXPECT_EQ(sliders.size(), 4);
  for (QSlider* slider : sliders) whole(slider, QSize(160, slider->minimumSizeHint().height()), "slider");
  EXPECT_TRUE(win->screen()->availableGeometry().contains(win->frameGeometry()))
      << "the window does not fit on the screen";
}

}  // namespace
}  // namespace plumbline
