#include "engine/model_bundle.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>

#include "platform/zip_archive.h"

namespace plumbline::engine {
namespace {

struct ArchiveCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

[[noreturn]] void fail(const std::filesystem::path& path, const std::string& problem) {
  throw std::runtime_error("Pose model bundle " + path.string() + ": " + problem);
}

std::string zip_message(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

Archive open_archive(const std::filesystem::path& path) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (!std::filesystem::exists(status)) fail(path, "cannot be read: no such file");
  if (!std::filesystem::is_regular_file(status)) fail(path, "cannot be read: not a regular file");
  // libzip takes an empty file for an empty archive; it is no bundle.
  if (std::filesystem::file_size(path, ec) == 0 && !ec) fail(path, "is empty, not a zip archive");

  int code = 0;
  zip_t* archive = open_zip_archive(path, ZIP_RDONLY, code);
  if (!archive) {
    switch (code) {
      case ZIP_ER_NOZIP: fail(path, "is not a zip archive");
      case ZIP_ER_INCONS: fail(path, "is a damaged zip archive (" + zip_message(code) + ")");
      default: fail(path, "cannot be read: " + zip_message(code));
    }
  }
  return Archive(archive);
}

std::string entry_list(zip_t* archive) {
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  if (count <= 0) return "it holds no entries";
  std::string list = "it holds: ";
  for (zip_int64_t i = 0; i < count; ++i) {
    if (i) list += ", ";
    const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    list += name ? name : "(unnamed)";
  }
  return list;
}

std::vector<std::uint8_t> read_entry(const std::filesystem::path& path, zip_t* archive, std::string_view name) {
  const std::string entry(name);
  // Flags 0: exact, case-sensitive match on the whole stored name.
  const zip_int64_t index = zip_name_locate(archive, entry.c_str(), 0);
  if (index < 0) fail(path, "has no entry " + entry + "; " + entry_list(archive));

  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &stat) != 0)
    fail(path, "entry " + entry + " cannot be read: " + zip_strerror(archive));
  if ((stat.valid & ZIP_STAT_COMP_METHOD) && stat.comp_method != ZIP_CM_STORE)
    fail(path, "entry " + entry + " is compressed (method " + std::to_string(stat.comp_method) +
                   "); the models must be stored uncompressed");
  if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE)
    fail(path, "entry " + entry + " is encrypted");
  if (!(stat.valid & ZIP_STAT_SIZE) || stat.size == 0) fail(path, "entry " + entry + " is empty");

  std::unique_ptr<zip_file_t, EntryCloser> file(zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0));
  if (!file) fail(path, "entry " + entry + " cannot be read: " + zip_strerror(archive));
  std::vector<std::uint8_t> bytes(stat.size);
  const zip_int64_t got = zip_fread(file.get(), bytes.data(), bytes.size());
  if (got < 0) fail(path, "entry " + entry + " cannot be read: " + zip_file_strerror(file.get()));
  if (static_cast<zip_uint64_t>(got) != stat.size)
    fail(path, "entry " + entry + " is cut short (" + std::to_string(got) + " of " + std::to_string(stat.size) +
                   " bytes)");
  // A stored entry's checksum is verified once its last byte has been read.
  std::uint8_t extra;
  if (zip_fread(file.get(), &extra, 1) < 0)
    fail(path, "entry " + entry + " is damaged: " + zip_file_strerror(file.get()));
  return bytes;
}

}  // namespace

ModelBundle::ModelBundle(const std::filesystem::path& path) : path_(path) {
  const Archive archive = open_archive(path);
  detector_ = read_entry(path, archive.get(), POSE_DETECTOR_ENTRY);
  landmarks_ = read_entry(path, archive.get(), POSE_LANDMARKS_ENTRY);
}

}  // namespace plumbline::engine
