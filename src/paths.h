#pragma once
// Where the program keeps its files.
#include <filesystem>
#include <string_view>

namespace plumbline {

// The per-user data folder: $LOCALAPPDATA/Plumbline, or ~/Plumbline when LOCALAPPDATA is
// unset, empty or relative (the system's record of the home folder when HOME is unset or
// relative too). Worked out afresh at every call; nothing is created here. Throws
// std::runtime_error when there is no home.
std::filesystem::path user_data_dir();

// A path from UTF-8 text, such as path::string() gives: on Windows a plain std::string would
// be read in the ANSI code page and lose what it cannot hold.
std::filesystem::path path_from_utf8(std::string_view utf8);

}  // namespace plumbline
