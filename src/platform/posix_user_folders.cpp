/*
 * Reads folder paths from the environment, with the password database as fallback for the home
 * folder; an empty path means none.
 */
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/user_folders.h"

namespace plumbline {

std::filesystem::path environment_path(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::filesystem::path(value) : std::filesystem::path();
}

std::filesystem::path home_folder() {
  if (auto home = environment_path("HOME"); home.is_absolute()) return home;
  // Without HOME (a service, a cleaned environment) the password database still knows it.
  long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when it knows no limit; 16384 bytes is then the first try, doubled to 32768
  // on ERANGE.
  std::vector<char> buffer(hint > 0 ? static_cast<std::size_t>(hint) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  while (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE) buffer.resize(buffer.size() * 2);
  // A user without an entry and a failed lookup both leave found null.
  if (!found || !found->pw_dir) return {};
  std::filesystem::path recorded(found->pw_dir);
  return recorded.is_absolute() ? recorded : std::filesystem::path();
}

}  // namespace plumbline
