#include <windows.h>

#include <string>

#include "platform/user_folders.h"

namespace plumbline {

std::filesystem::path environment_path(const char* name) {
  // The wide environment: the narrow one is in the ANSI code page, which cannot hold every
  // user name (a Cyrillic or Chinese profile folder).
  const std::wstring wide_name(name, name + std::char_traits<char>::length(name));  // ASCII names
  std::wstring value(64, L'\0');
  for (;;) {
    const DWORD length = GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) return {};
    if (length < value.size()) {
      value.resize(length);
      return std::filesystem::path(value);
    }
    value.resize(length);  // the size needed, terminator included
  }
}

std::filesystem::path home_folder() {
  // Absolute means with a drive (or a share) and a root: \Users\x or C:x would be relative.
  if (auto profile = environment_path("USERPROFILE"); profile.is_absolute()) return profile;
  auto drive = environment_path("HOMEDRIVE");
  auto path = environment_path("HOMEPATH");
  if (std::filesystem::path home = drive.native() + path.native(); !path.empty() && home.is_absolute()) return home;
  return {};
}

}  // namespace plumbline
