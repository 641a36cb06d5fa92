/*
 * Sets up what the unit tests run on: zip archives, temporary folders, environment variables,
 * files and images. write_zip leaves the archive format to libzip, while zip_declaring lays out
 * the headers and directory itself, so that a declared size can differ from the data. The archive,
 * file and image helpers throw std::runtime_error on failure. TempDir and ScopedEnv undo their
 * work in their destructors; nested ScopedEnv objects for one variable must end in reverse order,
 * since each puts back the value it found.
 */
#include "test_support.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <zip.h>

#include "paths.h"
#include "platform/zip_archive.h"

namespace plumbline::testing {

void write_zip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries) {
  int code = 0;
  // ZIP_TRUNCATE drops the contents of an archive already at this path, so only the given entries
  // end up in it.
  zip_t* archive = open_zip_archive(path, ZIP_CREATE | ZIP_TRUNCATE, code);
  if (!archive) throw std::runtime_error("cannot create " + path.string());
  for (const auto& entry : entries) {
    // With the last argument 0 libzip neither copies nor frees the bytes. It reads them in
    // zip_close, so entries must stay alive and unchanged until then.
    zip_source_t* source = zip_source_buffer(archive, entry.bytes.data(), entry.bytes.size(), 0);
    const zip_int64_t index = source ? zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
    if (index < 0 || zip_set_file_compression(archive, index, entry.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0) != 0) {
      // Frees the archive without writing anything to disk.
      zip_discard(archive);
      throw std::runtime_error("cannot add " + entry.name + " to " + path.string());
    }
  }
  if (zip_close(archive) != 0) throw std::runtime_error("cannot write " + path.string());
}

namespace {

// Appends the low width bytes of value, lowest first: 0x0201 with width 2 gives the bytes 01 02.
// Higher bytes are dropped.
void little_endian(std::string& out, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i) out += static_cast<char>(value >> (8 * i) & 0xff);
}

// The CRC-32 that zip uses, computed bit by bit without a table.
std::uint32_t crc32(const std::string& bytes) {
  std::uint32_t crc = 0xffffffff;
  for (const unsigned char byte : bytes) {
    crc ^= byte;
    // 0u - (crc & 1) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // applied only for a set bit.
    for (int bit = 0; bit < 8; ++bit) crc = crc >> 1 ^ (0xedb88320 & (0u - (crc & 1)));
  }
  return ~crc;
}

}  // namespace

std::string zip_declaring(const std::vector<DeclaredEntry>& entries) {
  std::string archive, directory;
  for (const auto& entry : entries) {
    const std::uint64_t offset = archive.size();
    // In a ZIP64 entry all ones in the 32-bit field sends the reader to the extra field for the
    // real size.
    const std::uint64_t size32 = entry.zip64 ? 0xffffffff : entry.declared_size;
    std::string extra;
    if (entry.zip64) {
      // The ZIP64 field: its id, the length of what follows (two sizes of 8 bytes make 16), then
      // the uncompressed and the compressed size, equal because the entry is stored.
      little_endian(extra, 0x0001, 2);
      little_endian(extra, 16, 2);
      little_endian(extra, entry.declared_size, 8);
      little_endian(extra, entry.declared_size, 8);
    }
    // Both headers share most fields in the same order; the central one adds a few, among them the
    // offset of the local header.
    const auto header = [&](std::string& out, bool central) {
      little_endian(out, central ? 0x02014b50 : 0x04034b50, 4);
      if (central) little_endian(out, 45, 2);  // made by
      little_endian(out, entry.zip64 ? 45 : 20, 2);  // needed to extract
      little_endian(out, 0, 2);  // flags
      little_endian(out, 0, 2);  // stored
      little_endian(out, 0, 4);  // time and date
      // Taken over the real bytes, so the checksum matches the data even where the declared size
      // does not.
      little_endian(out, crc32(entry.bytes), 4);
      little_endian(out, size32, 4);
      little_endian(out, size32, 4);
      little_endian(out, entry.name.size(), 2);
      little_endian(out, extra.size(), 2);
      if (central) {
        little_endian(out, 0, 2);  // comment
        little_endian(out, 0, 2);  // disk
        little_endian(out, 0, 2);  // internal attributes
        little_endian(out, 0, 4);  // external attributes
        little_endian(out, offset, 4);
      }
      out += entry.name;
      out += extra;
    };
    header(archive, false);
    archive += entry.bytes;
    header(directory, true);
  }
  // Must be read before the directory is appended, as the end record points to where the directory
  // begins.
  const std::uint64_t directory_offset = archive.size();
  archive += directory;
  little_endian(archive, 0x06054b50, 4);
  little_endian(archive, 0, 4);  // this disk, the directory's disk
  little_endian(archive, entries.size(), 2);
  little_endian(archive, entries.size(), 2);
  little_endian(archive, directory.size(), 4);
  little_endian(archive, directory_offset, 4);
  little_endian(archive, 0, 2);  // comment
  return archive;
}

TempDir::TempDir() {
  std::random_device rd;
  path_ = std::filesystem::temp_directory_path() / ("plumbline-test-" + std::to_string(rd()) + std::to_string(rd()));
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  // A test may have taken away its own rights to the folder, which would stop the removal. The
  // error_code overloads keep the destructor from throwing.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

#ifdef _WIN32
// The wide environment, so that values outside the ANSI code page (given here in UTF-8) stay whole.
namespace {
std::wstring wide(const std::string& utf8) { return path_from_utf8(utf8).wstring(); }
void set_variable(const std::string& name, const std::string* value) {
  // An empty value removes the variable on Windows, so setting "" and unsetting come to the same
  // there.
  _wputenv_s(wide(name).c_str(), value ? wide(*value).c_str() : L"");
}
}  // namespace

ScopedEnv::ScopedEnv(std::string name, const char* value) : name_(std::move(name)) {
  if (const wchar_t* old = _wgetenv(wide(name_).c_str())) {
    had_ = true;
    old_ = std::filesystem::path(old).string();
  }
  const std::string text = value ? value : "";
  set_variable(name_, value ? &text : nullptr);
}

ScopedEnv::~ScopedEnv() { set_variable(name_, had_ ? &old_ : nullptr); }
#else
ScopedEnv::ScopedEnv(std::string name, const char* value) : name_(std::move(name)) {
  if (const char* old = std::getenv(name_.c_str())) {
    // Remembered apart from the value, so that a variable that was set but empty is restored as
    // empty and not unset.
    had_ = true;
    old_ = old;
  }
  if (value) setenv(name_.c_str(), value, 1);
  else unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv() {
  if (had_) setenv(name_.c_str(), old_.c_str(), 1);
  else unsetenv(name_.c_str());
}
#endif

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::filesystem::path fixture(const std::string& name) { return std::filesystem::path(PLUMBLINE_FIXTURES) / name; }

cv::Mat fixture_rgb(const std::string& name) {
  cv::Mat bgr = cv::imread(fixture(name).string(), cv::IMREAD_COLOR);
  if (bgr.empty()) throw std::runtime_error("cannot load fixture " + name);
  cv::Mat rgb;
  // imread delivers the channels as BGR, so red and blue are swapped here.
  cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
  return rgb;
}

}  // namespace plumbline::testing
