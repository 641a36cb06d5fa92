#include <windows.h>

#include <cstdint>

#include "platform/overlay_window.h"

namespace plumbline {

void require_window_system() {}

Qt::WindowFlags overlay_window_flags() { return {}; }

bool make_overlay_click_through(std::uintptr_t canvas_id, std::uint32_t key_colorref) {
  // The native id is the window that holds the dot; its parent is the top-level window. The
  // results of the calls are ignored.
  HWND hwnd = GetParent(reinterpret_cast<HWND>(canvas_id));
  LONG style = GetWindowLongW(hwnd, GWL_EXSTYLE);
  SetWindowLongW(hwnd, GWL_EXSTYLE, style | WS_EX_LAYERED | WS_EX_TRANSPARENT);
  SetLayeredWindowAttributes(hwnd, static_cast<COLORREF>(key_colorref), 0, LWA_COLORKEY);
  return true;
}

void cut_overlay_window(std::uintptr_t, const QRegion&) {}

}  // namespace plumbline
