#pragma once
// Where the program keeps its files.
#include <filesystem>

namespace plumbline {

// The per-user data folder: $LOCALAPPDATA/Plumbline, or ~/Plumbline when LOCALAPPDATA is
// unset or empty. Worked out afresh at every call; nothing is created here.
std::filesystem::path user_data_dir();

}  // namespace plumbline
