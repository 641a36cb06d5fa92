#pragma once
// Windows user32 calls, kept out of the rest of the program. Units: platform/win32_*.cpp.
#include <cstdint>
#include <filesystem>
#include <string>

namespace plumbline {

// Makes the top-level window holding native_id layered and transparent to the mouse, with
// every pixel of the key colour left out. The results of the calls are ignored.
void win32_make_click_through(std::uintptr_t native_id, std::uint32_t key_colorref);

}  // namespace plumbline
