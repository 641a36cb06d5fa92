#include "paths.h"

#include "platform/user_folders.h"

namespace plumbline {

std::filesystem::path user_data_dir() {
  auto base = environment_path("LOCALAPPDATA");
  if (base.empty()) base = home_folder();
  if (base.empty()) base = std::filesystem::current_path();
  return base / "Plumbline";
}

std::filesystem::path path_from_utf8(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

}  // namespace plumbline
