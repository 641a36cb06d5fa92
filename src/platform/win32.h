#pragma once
// Windows user32 calls, kept out of the rest of the program. Units: platform/win32_*.cpp.
#include <filesystem>
#include <string>

namespace plumbline {

// MessageBoxW with no owner, the error icon and one OK button; blocks until dismissed.
void win32_message_box(const std::string& utf8_text, const std::string& utf8_caption);

// The running executable's full path (GetModuleFileNameW).
std::filesystem::path win32_executable_path();

}  // namespace plumbline
