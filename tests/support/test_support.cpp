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
  zip_t* archive = open_zip_archive(path, ZIP_CREATE | ZIP_TRUNCATE, code);
  if (!archive) throw std::runtime_error("cannot create " + path.string());
  for (const auto& entry : entries) {
    zip_source_t* source = zip_source_buffer(archive, entry.bytes.data(), entry.bytes.size(), 0);
    const zip_int64_t index = source ? zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
    if (index < 0 || zip_set_file_compression(archive, index, entry.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0) != 0) {
      zip_discard(archive);
      throw std::runtime_error("cannot add " + entry.name + " to " + path.string());
    }
  }
  if (zip_close(archive) != 0) throw std::runtime_error("cannot write " + path.string());
}

TempDir::TempDir() {
  std::random_device rd;
  path_ = std::filesystem::temp_directory_path() / ("plumbline-test-" + std::to_string(rd()) + std::to_string(rd()));
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

#ifdef _WIN32
// The wide environment, so that values outside the ANSI code page (given here in UTF-8) stay whole.
namespace {
std::wstring wide(const std::string& utf8) { return path_from_utf8(utf8).wstring(); }
void set_variable(const std::string& name, const std::string* value) {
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
  cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
  return rgb;
}

}  // namespace plumbline::testing
