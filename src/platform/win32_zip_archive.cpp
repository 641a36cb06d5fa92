#include "platform/zip_archive.h"

namespace plumbline {

zip_t* open_zip_archive(const std::filesystem::path& path, int flags, int& error_code) {
  // zip_open takes a narrow name in the ANSI code page; a wide-path source reaches any file.
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_win32w_create(path.c_str(), 0, -1, &error);
  zip_t* archive = source ? zip_open_from_source(source, flags, &error) : nullptr;
  if (!archive) {
    if (source) zip_source_free(source);  // still ours when the open failed
    error_code = zip_error_code_zip(&error);
  } else {
    error_code = 0;
  }
  zip_error_fini(&error);
  return archive;
}

}  // namespace plumbline
