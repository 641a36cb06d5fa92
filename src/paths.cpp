#include "paths.h"

#include "platform/user_folders.h"

namespace plumbline {

std::filesystem::path user_data_dir() {
  auto base = environment_path("LOCALAPPDATA");
  if (base.empty()) base = home_folder();
  if (base.empty()) base = std::filesystem::current_path();
  return base / "Plumbline";
}

}  // namespace plumbline
