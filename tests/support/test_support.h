#pragma once
// Shared helpers for the unit tests.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>

namespace plumbline::testing {

// A fresh empty folder under the system temp folder, removed by the destructor.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Sets an environment variable for the life of the object, then restores it.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const char* value);  // nullptr unsets
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  bool had_ = false;
  std::string old_;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& text);

// A zip archive written with libzip, each entry stored unless deflate is asked for.
struct ZipEntry {
  std::string name;
  std::string bytes;
  bool deflate = false;
};
void write_zip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries);

// A zip archive of stored entries made byte by byte, whose headers declare each entry's size as
// given, which no zip writer would do; with zip64 the sizes are in ZIP64 extra fields.
struct DeclaredEntry {
  std::string name;
  std::string bytes;
  std::uint64_t declared_size;
  bool zip64 = false;
};
std::string zip_declaring(const std::vector<DeclaredEntry>& entries);

// The project's copy of the pose fixtures.
std::filesystem::path fixture(const std::string& name);

// A fixture image as the camera delivers it: RGB, 8 bits a channel. Throws when unreadable.
cv::Mat fixture_rgb(const std::string& name);

}  // namespace plumbline::testing
