#include "paths.h"

#include <stdexcept>

#include "platform/user_folders.h"

namespace plumbline {

std::filesystem::path user_data_dir() {
  // Never whatever the current folder happens to be: files put there would be lost. So a
  // relative LOCALAPPDATA counts as unset, and the home folder is always absolute or none.
  auto base = environment_path("LOCALAPPDATA");
  if (!base.is_absolute()) base = home_folder();
  if (base.empty())
    throw std::runtime_error("Cannot find the folder for Plumbline's files: LOCALAPPDATA is not set and the "
                             "system knows no home folder for this user");
  return base / "Plumbline";
}

std::filesystem::path path_from_utf8(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

}  // namespace plumbline
