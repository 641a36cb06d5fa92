#include "paths.h"

#include <cstdlib>
#include <string>

namespace plumbline {
namespace {

std::filesystem::path env_path(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::filesystem::path(value) : std::filesystem::path();
}

std::filesystem::path home_dir() {
#ifdef _WIN32
  if (auto profile = env_path("USERPROFILE"); !profile.empty()) return profile;
  auto drive = env_path("HOMEDRIVE");
  auto path = env_path("HOMEPATH");
  if (!path.empty()) return drive.string() + path.string();
#else
  if (auto home = env_path("HOME"); !home.empty()) return home;
#endif
  return std::filesystem::current_path();
}

}  // namespace

std::filesystem::path user_data_dir() {
  auto base = env_path("LOCALAPPDATA");
  if (base.empty()) base = home_dir();
  return base / "Plumbline";
}

}  // namespace plumbline
