#pragma once
// Where the program keeps its files.
#include <filesystem>

namespace plumbline {

// The per-user data folder: $LOCALAPPDATA/Plumbline, or ~/Plumbline when LOCALAPPDATA is
// unset or empty (the system's record of the home folder when HOME is unset too). Worked out
// afresh at every call; nothing is created here. Throws std::runtime_error when there is no home.
std::filesystem::path user_data_dir();

}  // namespace plumbline
