// Windows only: what the corner dot's window asks of user32, on plain windows of the test's own,
// read back through user32. The window that Qt makes for the dot is test_overlay_window.sh's.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>

#include <QRegion>

#include "platform/overlay_window.h"

namespace plumbline {
namespace {

constexpr std::uint32_t KEY = 0x010101;

// Takes away WS_EX_LAYERED whenever its extended style is changed, as a window that cannot be
// layered does.
LRESULT CALLBACK refusing_layers(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_STYLECHANGING && wparam == static_cast<WPARAM>(GWL_EXSTYLE))
    reinterpret_cast<STYLESTRUCT*>(lparam)->styleNew &= ~static_cast<DWORD>(WS_EX_LAYERED);
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

const wchar_t* window_class(WNDPROC procedure, const wchar_t* name) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = procedure;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = name;
  RegisterClassW(&wc);  // fails harmlessly when already registered
  return name;
}
const wchar_t* plain_class() { return window_class(DefWindowProcW, L"PlumblinePlainTestWindow"); }
const wchar_t* refusing_class() { return window_class(refusing_layers, L"PlumblineUnlayeredTestWindow"); }

class Window {
 public:
  Window(const wchar_t* window_class, DWORD style, HWND parent = nullptr)
      : hwnd_(CreateWindowExW(0, window_class, L"", style, 0, 0, 22, 22, parent, nullptr, GetModuleHandleW(nullptr),
                              nullptr)) {}
  ~Window() {
    if (IsWindow(hwnd_)) DestroyWindow(hwnd_);
  }
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  HWND hwnd() const { return hwnd_; }
  std::uintptr_t id() const { return reinterpret_cast<std::uintptr_t>(hwnd_); }

 private:
  HWND hwnd_;
};

LONG extended_style(HWND hwnd) { return GetWindowLongW(hwnd, GWL_EXSTYLE); }

TEST(OverlayWindowCalls, TheCanvasParentIsKeyedAndLetsTheMouseThrough) {
  Window top(plain_class(), WS_POPUP);
  Window canvas(plain_class(), WS_CHILD, top.hwnd());
  ASSERT_TRUE(top.hwnd() && canvas.hwnd());
  ASSERT_TRUE(make_overlay_click_through(canvas.id(), KEY));
  EXPECT_EQ(extended_style(top.hwnd()) & (WS_EX_LAYERED | WS_EX_TRANSPARENT), WS_EX_LAYERED | WS_EX_TRANSPARENT);
  COLORREF key = 0;
  BYTE alpha = 0;
  DWORD flags = 0;
  ASSERT_TRUE(GetLayeredWindowAttributes(top.hwnd(), &key, &alpha, &flags));
  EXPECT_EQ(flags, static_cast<DWORD>(LWA_COLORKEY));
  EXPECT_EQ(key, RGB(1, 1, 1));
}

// Whenever a call fails, the caller hears of it (and cuts the window to the dot instead), and the
// window keeps the style it had.
TEST(OverlayWindowCalls, AFailedCallIsReportedAndLeavesTheStyleAsItWas) {
  Window top(plain_class(), WS_POPUP);
  Window unlayered_top(refusing_class(), WS_POPUP);
  Window on_unlayered(plain_class(), WS_CHILD, unlayered_top.hwnd());
  Window gone_top(plain_class(), WS_POPUP);
  Window on_gone(plain_class(), WS_CHILD, gone_top.hwnd());
  const std::uintptr_t gone = on_gone.id();
  DestroyWindow(gone_top.hwnd());  // takes its child with it
  const struct {
    std::uintptr_t canvas;
    HWND holder;  // whose style must stay as it was
    const char* what;
  } cases[] = {
      {top.id(), top.hwnd(), "a canvas without a parent window"},
      {on_unlayered.id(), unlayered_top.hwnd(), "a parent window that cannot be layered"},
      {gone, nullptr, "a canvas that no longer exists"},
  };
  for (const auto& c : cases) {
    const LONG before = c.holder ? extended_style(c.holder) : 0;
    EXPECT_FALSE(make_overlay_click_through(c.canvas, KEY)) << c.what;
    if (c.holder) EXPECT_EQ(extended_style(c.holder), before) << c.what;
  }
}

TEST(OverlayWindowCalls, CutLeavesTheWindowTheRegionsPixels) {
  Window top(plain_class(), WS_POPUP);
  ASSERT_TRUE(top.hwnd());
  QRegion disc = QRegion(8, 4, 6, 1) + QRegion(4, 5, 14, 12) + QRegion(8, 17, 6, 1);
  cut_overlay_window(top.id(), disc);
  HRGN region = CreateRectRgn(0, 0, 0, 0);
  ASSERT_EQ(GetWindowRgn(top.hwnd(), region), COMPLEXREGION);
  RECT box{};
  GetRgnBox(region, &box);
  EXPECT_EQ(box.left, 4);
  EXPECT_EQ(box.top, 4);
  EXPECT_EQ(box.right, 18);
  EXPECT_EQ(box.bottom, 18);
  const struct {
    int x, y;
    bool inside;
  } pixels[] = {{10, 10, true}, {8, 4, true}, {13, 17, true}, {4, 4, false}, {7, 4, false}, {17, 17, false}};
  for (const auto& p : pixels) EXPECT_EQ(PtInRegion(region, p.x, p.y) != FALSE, p.inside) << p.x << ", " << p.y;
  DeleteObject(region);
}

}  // namespace
}  // namespace plumbline
