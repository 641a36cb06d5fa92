#include <windows.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "platform/executable.h"

namespace plumbline {

std::filesystem::path executable_path() {
  // Long paths can exceed MAX_PATH: grow the buffer until the name fits.
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) throw std::runtime_error("Cannot locate the running executable");
    if (length < buffer.size()) {
      buffer.resize(length);
      return std::filesystem::path(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace plumbline
