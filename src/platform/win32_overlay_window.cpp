#include <windows.h>

#include <cstdint>

#include "platform/overlay_window.h"

namespace plumbline {
namespace {

constexpr int _GWL_EXSTYLE = -20;
constexpr LONG _WS_EX_LAYERED = 0x80000;
constexpr LONG _WS_EX_TRANSPARENT = 0x20;
constexpr DWORD _LWA_COLORKEY = 1;

}  // namespace

void choose_window_system() {}

std::string overlay_unavailable_reason() { return {}; }

Qt::WindowFlags overlay_window_flags() { return {}; }

// The colour key needs an opaque window: an alpha channel would make Qt draw it per pixel.
bool overlay_window_translucent() { return false; }

bool make_overlay_click_through(std::uintptr_t canvas_id, std::uint32_t key_colorref) {
  // The native id is the window that holds the dot; its parent is the top-level window. The
  // results of the calls are ignored.
  HWND hwnd = GetParent(reinterpret_cast<HWND>(canvas_id));
  LONG style = GetWindowLongW(hwnd, _GWL_EXSTYLE);
  SetWindowLongW(hwnd, _GWL_EXSTYLE, style | _WS_EX_LAYERED | _WS_EX_TRANSPARENT);
  SetLayeredWindowAttributes(hwnd, static_cast<COLORREF>(key_colorref), 0, _LWA_COLORKEY);
  return true;
}

void cut_overlay_window(std::uintptr_t, const QRegion&) {}

}  // namespace plumbline
