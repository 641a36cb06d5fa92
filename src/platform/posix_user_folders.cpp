#include <cstdlib>

#include "platform/user_folders.h"

namespace plumbline {

std::filesystem::path environment_path(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::filesystem::path(value) : std::filesystem::path();
}

std::filesystem::path home_folder() { return environment_path("HOME"); }

}  // namespace plumbline
