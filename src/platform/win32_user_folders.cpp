#include <cstdlib>

#include "platform/user_folders.h"

namespace plumbline {

std::filesystem::path environment_path(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::filesystem::path(value) : std::filesystem::path();
}

std::filesystem::path home_folder() {
  if (auto profile = environment_path("USERPROFILE"); !profile.empty()) return profile;
  auto drive = environment_path("HOMEDRIVE");
  auto path = environment_path("HOMEPATH");
  if (!path.empty()) return drive.string() + path.string();
  return {};
}

}  // namespace plumbline
