#pragma once
// Opens a zip archive by its path, which libzip takes in a different form on each system.
// Units: platform/*_zip_archive.cpp.
#include <filesystem>

#include <zip.h>

namespace plumbline {

// zip_open on `path` with `flags`; on failure returns null and sets `error_code` (ZIP_ER_*).
zip_t* open_zip_archive(const std::filesystem::path& path, int flags, int& error_code);

}  // namespace plumbline
