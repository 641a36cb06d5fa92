#include <windows.h>

#include <cstdint>

#include "platform/overlay_window.h"

namespace plumbline {

void choose_window_system() {}

std::string overlay_unavailable_reason() { return {}; }

Qt::WindowFlags overlay_window_flags() { return {}; }

// The colour key needs an opaque window: an alpha channel would make Qt draw it per pixel.
bool overlay_window_translucent() { return false; }

bool make_overlay_click_through(std::uintptr_t canvas_id, std::uint32_t key_colorref) {
  // The native id is the window that holds the dot; its parent is the top-level window.
  HWND hwnd = GetParent(reinterpret_cast<HWND>(canvas_id));
  if (!hwnd) return false;
  // Both long calls may rightly answer 0, so only the last error tells a failure apart.
  SetLastError(ERROR_SUCCESS);
  const LONG style = GetWindowLongW(hwnd, GWL_EXSTYLE);
  if (style == 0 && GetLastError() != ERROR_SUCCESS) return false;
  SetLastError(ERROR_SUCCESS);
  if (SetWindowLongW(hwnd, GWL_EXSTYLE, style | WS_EX_LAYERED | WS_EX_TRANSPARENT) == 0 &&
      GetLastError() != ERROR_SUCCESS)
    return false;
  if (SetLayeredWindowAttributes(hwnd, static_cast<COLORREF>(key_colorref), 0, LWA_COLORKEY)) return true;
  // Layered without attributes, a window shows nothing of itself: back to the style it had, for
  // the caller's cut window.
  SetWindowLongW(hwnd, GWL_EXSTYLE, style);
  return false;
}

void cut_overlay_window(std::uintptr_t window_id, const QRegion& device_pixels) {
  HRGN region = CreateRectRgn(0, 0, 0, 0);
  if (!region) return;
  for (const QRect& r : device_pixels) {
    HRGN part = CreateRectRgn(r.x(), r.y(), r.x() + r.width(), r.y() + r.height());
    if (!part) continue;
    CombineRgn(region, region, part, RGN_OR);
    DeleteObject(part);
  }
  // The system owns the region once the window has it.
  if (!SetWindowRgn(reinterpret_cast<HWND>(window_id), region, TRUE)) DeleteObject(region);
}

}  // namespace plumbline
