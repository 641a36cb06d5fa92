#pragma once
// Windows user32 calls, kept out of the rest of the program. Units: platform/win32_*.cpp.
#include <cstdint>
#include <filesystem>
#include <string>

namespace plumbline {

// MessageBoxW with no owner, the error icon and one OK button; blocks until dismissed.
void win32_message_box(const std::string& utf8_text, const std::string& utf8_caption);

// Makes the top-level window holding native_id layered and transparent to the mouse, with
// every pixel of the key colour left out. The results of the calls are ignored.
void win32_make_click_through(std::uintptr_t native_id, std::uint32_t key_colorref);

// The running executable's full path (GetModuleFileNameW).
std::filesystem::path win32_executable_path();

}  // namespace plumbline
