#include <windows.h>

#include <cstdint>

#include "platform/win32.h"

namespace plumbline {
namespace {

constexpr int _GWL_EXSTYLE = -20;
constexpr LONG _WS_EX_LAYERED = 0x80000;
constexpr LONG _WS_EX_TRANSPARENT = 0x20;
constexpr DWORD _LWA_COLORKEY = 1;

}  // namespace

void win32_make_click_through(std::uintptr_t native_id, std::uint32_t key_colorref) {
  // The native id is the window that holds the dot; its parent is the top-level window.
  HWND hwnd = GetParent(reinterpret_cast<HWND>(native_id));
  LONG style = GetWindowLongW(hwnd, _GWL_EXSTYLE);
  SetWindowLongW(hwnd, _GWL_EXSTYLE, style | _WS_EX_LAYERED | _WS_EX_TRANSPARENT);
  SetLayeredWindowAttributes(hwnd, static_cast<COLORREF>(key_colorref), 0, _LWA_COLORKEY);
}

}  // namespace plumbline
