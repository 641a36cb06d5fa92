#pragma once
// Where the program keeps its files.
#include <filesystem>
#include <string_view>

namespace plumbline {

// The per-user data folder: $LOCALAPPDATA/Plumbline, or ~/Plumbline when LOCALAPPDATA is
// unset or empty. Worked out afresh at every call; nothing is created here.
std::filesystem::path user_data_dir();

// A path from UTF-8 text, such as path::string() gives: on Windows a plain std::string would
// be read in the ANSI code page and lose what it cannot hold.
std::filesystem::path path_from_utf8(std::string_view utf8);

}  // namespace plumbline
