/*
 * Opens a zip archive with libzip; error_code stays zero unless opening fails.
 */
#include "platform/zip_archive.h"

namespace plumbline {

zip_t* open_zip_archive(const std::filesystem::path& path, int flags, int& error_code) {
  error_code = 0;
  return zip_open(path.c_str(), flags, &error_code);
}

}  // namespace plumbline
