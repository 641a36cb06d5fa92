#include "engine/model_bundle.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

#include <QFile>
#include <zip.h>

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

using Bytes = std::vector<std::uint8_t>;

// The whole file, read once. Its size on disk only sizes the first allocation; the buffer
// grows as bytes arrive, and reading stops past MAX_MODEL_BYTES.
std::shared_ptr<const Bytes> read_whole(const std::filesystem::path& path) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (!std::filesystem::exists(status)) fail(path, "cannot be read: no such file");
  if (!std::filesystem::is_regular_file(status)) fail(path, "cannot be read: not a regular file");
  QFile file(QString::fromStdU16String(path.u16string()));
  if (!file.open(QIODevice::ReadOnly)) fail(path, "cannot be read: " + file.errorString().toStdString());

  auto bytes = std::make_shared<Bytes>();
  bytes->reserve(static_cast<std::size_t>(std::clamp<qint64>(file.size(), 0, MAX_MODEL_BYTES)));
  std::vector<char> piece(64 * 1024);
  for (;;) {
    const qint64 got = file.read(piece.data(), static_cast<qint64>(piece.size()));
    if (got < 0) fail(path, "cannot be read: " + file.errorString().toStdString());
    if (got == 0) break;
    bytes->insert(bytes->end(), piece.begin(), piece.begin() + got);
    if (bytes->size() > MAX_MODEL_BYTES)
      fail(path, "is larger than " + std::to_string(MAX_MODEL_BYTES >> 20) + " MiB, which no pose model is");
  }
  // libzip takes an empty file for an empty archive; it is no bundle.
  if (bytes->empty()) fail(path, "is empty, not a zip archive");
  return bytes;
}

Archive open_archive(const std::filesystem::path& path, const Bytes& bytes) {
  zip_error_t error;
  zip_error_init(&error);
  // The archive reads from the buffer, which outlives it; libzip neither copies nor frees it.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
  if (archive) {
    zip_error_fini(&error);
    return Archive(archive);
  }
  if (source) zip_source_free(source);  // still ours when the open failed
  const int code = zip_error_code_zip(&error);
  zip_error_fini(&error);
  switch (code) {
    case ZIP_ER_NOZIP: fail(path, "is not a zip archive");
    case ZIP_ER_INCONS: fail(path, "is a damaged zip archive (" + zip_message(code) + ")");
    default: fail(path, "cannot be read: " + zip_message(code));
  }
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

std::uint32_t little_endian(std::span<const std::uint8_t> bytes, std::size_t at, int width) {
  std::uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = value << 8 | bytes[at + static_cast<std::size_t>(i)];
  return value;
}

// Where the stored entry's data begins in the archive, found through the local headers that
// precede each entry's data; none when the headers do not say (sizes written after the data,
// ZIP64).
std::optional<std::size_t> stored_data_offset(std::span<const std::uint8_t> file, std::string_view name,
                                              std::uint64_t size) {
  constexpr std::uint32_t LOCAL_HEADER = 0x04034b50;
  constexpr std::size_t HEADER_SIZE = 30;
  std::size_t at = 0;
  while (at + HEADER_SIZE <= file.size() && little_endian(file, at, 4) == LOCAL_HEADER) {
    const std::uint32_t flags = little_endian(file, at + 6, 2);
    const std::uint32_t method = little_endian(file, at + 8, 2);
    const std::uint32_t stored_size = little_endian(file, at + 18, 4);
    const std::size_t name_length = little_endian(file, at + 26, 2);
    const std::size_t data = at + HEADER_SIZE + name_length + little_endian(file, at + 28, 2);
    if ((flags & 0x8) || stored_size == 0xffffffff || data > file.size()) return std::nullopt;
    const std::string_view header_name(reinterpret_cast<const char*>(file.data()) + at + HEADER_SIZE, name_length);
    if (header_name == name && method == ZIP_CM_STORE && stored_size == size && data + size <= file.size())
      return data;
    at = data + stored_size;
  }
  return std::nullopt;
}

// Reads the entry through libzip to its end, handing over each piece with its position;
// libzip checks the length and, after the last byte, the checksum.
void read_through(const std::filesystem::path& path, zip_t* archive, zip_uint64_t index, const std::string& entry,
                  std::uint64_t size, const std::function<void(std::size_t, std::span<const std::uint8_t>)>& take) {
  std::unique_ptr<zip_file_t, EntryCloser> file(zip_fopen_index(archive, index, 0));
  if (!file) fail(path, "entry " + entry + " cannot be read: " + zip_strerror(archive));
  std::vector<std::uint8_t> piece(64 * 1024);
  std::uint64_t done = 0;
  while (done < size) {
    const zip_int64_t got = zip_fread(file.get(), piece.data(), std::min<std::uint64_t>(piece.size(), size - done));
    if (got < 0) fail(path, "entry " + entry + " cannot be read: " + zip_file_strerror(file.get()));
    if (got == 0)
      fail(path, "entry " + entry + " is cut short (" + std::to_string(done) + " of " + std::to_string(size) +
                     " bytes)");
    take(static_cast<std::size_t>(done), {piece.data(), static_cast<std::size_t>(got)});
    done += static_cast<std::uint64_t>(got);
  }
  // A stored entry's checksum is verified once its last byte has been read, so the entry must
  // end here: data longer than the declared size would go unchecked.
  std::uint8_t extra;
  const zip_int64_t past = zip_fread(file.get(), &extra, 1);
  if (past < 0) fail(path, "entry " + entry + " is damaged: " + zip_file_strerror(file.get()));
  if (past > 0)
    fail(path, "entry " + entry + " is damaged: its data runs past its declared size of " + std::to_string(size) +
                   " bytes");
}

ModelBytes read_entry(const std::filesystem::path& path, zip_t* archive, std::string_view name,
                      const std::shared_ptr<const Bytes>& file) {
  const std::string entry(name);
  // Flags 0: exact, case-sensitive match on the whole stored name.
  const zip_int64_t found = zip_name_locate(archive, entry.c_str(), 0);
  if (found < 0) fail(path, "has no entry " + entry + "; " + entry_list(archive));
  const auto index = static_cast<zip_uint64_t>(found);

  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive, index, 0, &stat) != 0)
    fail(path, "entry " + entry + " cannot be read: " + zip_strerror(archive));
  if ((stat.valid & ZIP_STAT_COMP_METHOD) && stat.comp_method != ZIP_CM_STORE)
    fail(path, "entry " + entry + " is compressed (method " + std::to_string(stat.comp_method) +
                   "); the models must be stored uncompressed");
  if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE)
    fail(path, "entry " + entry + " is encrypted");
  if (!(stat.valid & ZIP_STAT_SIZE) || stat.size == 0) fail(path, "entry " + entry + " is empty");
  // A stored entry lies whole inside the archive: a size beyond it is a damaged or forged
  // directory, refused before anything is read or allocated for it.
  for (const zip_uint64_t declared : {stat.size, (stat.valid & ZIP_STAT_COMP_SIZE) ? stat.comp_size : 0}) {
    const std::string declares = "entry " + entry + " declares " + std::to_string(declared) + " bytes, more than ";
    if (declared > MAX_MODEL_BYTES)
      fail(path, declares + std::to_string(MAX_MODEL_BYTES >> 20) + " MiB, which no pose model is");
    if (declared > file->size())
      fail(path, declares + "the whole archive holds (" + std::to_string(file->size()) + " bytes)");
  }

  // The model is handed out as the part of the file's buffer that holds it, once libzip has
  // read it through and it matches.
  if (const auto offset = stored_data_offset(*file, entry, stat.size)) {
    const auto view = std::span<const std::uint8_t>(*file).subspan(*offset, stat.size);
    bool same = true;
    read_through(path, archive, index, entry, stat.size, [&](std::size_t at, std::span<const std::uint8_t> piece) {
      same = same && std::memcmp(view.data() + at, piece.data(), piece.size()) == 0;
    });
    if (same) return {file, view};
  }
  // Local headers that do not say where the data lies (sizes after the data, ZIP64): a copy,
  // grown as libzip delivers it.
  auto copy = std::make_shared<Bytes>();
  read_through(path, archive, index, entry, stat.size, [&](std::size_t, std::span<const std::uint8_t> piece) {
    copy->insert(copy->end(), piece.begin(), piece.end());
  });
  return {copy, *copy};
}

}  // namespace

ModelBundle::ModelBundle(const std::filesystem::path& path) : path_(path), archive_(read_whole(path)) {
  const Archive archive = open_archive(path_, *archive_);
  detector_ = read_entry(path_, archive.get(), POSE_DETECTOR_ENTRY, archive_);
  landmarks_ = read_entry(path_, archive.get(), POSE_LANDMARKS_ENTRY, archive_);
}

}  // namespace plumbline::engine
