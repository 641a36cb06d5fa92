#pragma once
// Where the operating system says a user's folders are. Units: platform/*_user_folders.cpp.
#include <filesystem>

namespace plumbline {

// The environment variable `name` as a path; empty when it is unset or empty.
std::filesystem::path environment_path(const char* name);

// The user's home folder, an absolute path; empty when the system knows none. A relative
// value where the home folder is recorded counts as none there.
std::filesystem::path home_folder();

}  // namespace plumbline
