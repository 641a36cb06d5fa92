/*
 * Finds the running program's own file by reading the link the kernel keeps at /proc/self/exe.
 */
#include <stdexcept>
#include <system_error>

#include "platform/executable.h"

namespace plumbline {

std::filesystem::path executable_path() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) throw std::runtime_error("Cannot locate the running executable: " + ec.message());
  return path;
}

}  // namespace plumbline
