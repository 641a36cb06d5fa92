#pragma once
// Where the running program lives. Units: platform/*_executable.cpp.
#include <filesystem>

namespace plumbline {

// The running executable's full path. Throws std::runtime_error when the system cannot say.
std::filesystem::path executable_path();

}  // namespace plumbline
