#include "model.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "engine/model_bundle.h"
#include "paths.h"
#include "platform/executable.h"
#include "platform/pending_file.h"
#include "platform/sha256.h"

namespace plumbline {
namespace {

constexpr const char* MODEL_FILENAME = "pose_landmarker_lite.task";
constexpr const char* MODEL_FOLDER = "models";
constexpr long CONNECT_TIMEOUT_SECONDS = 15;  // the download's other bounds are in ModelSource

// The build writes this file beside the executables it makes, naming the source tree; nothing
// installs it. Only the executable's own folder is asked: whoever can write there can replace
// the program anyway, while a path compiled in could be taken over by whoever gets to create
// it first on the machine the package is installed on.
constexpr const char* BUILD_TREE_MARKER = "plumbline-source-tree";

std::optional<std::filesystem::path> marked_source_tree(const std::filesystem::path& exe_dir) {
  const auto marker = exe_dir / BUILD_TREE_MARKER;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(marker, ec))) return std::nullopt;
  std::ifstream in(marker);
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  const std::filesystem::path tree(line);
  if (!tree.is_absolute()) return std::nullopt;
  auto canonical = std::filesystem::canonical(tree, ec);
  if (ec || !std::filesystem::is_directory(canonical, ec)) return std::nullopt;
  return canonical;
}

[[noreturn]] void download_failed(const ModelSource& source, const std::string& why) {
  throw std::runtime_error("Could not download the pose model from " + source.url + ": " + why);
}

struct CurlCleanup {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

// Watches the transfer: too long without a byte, or too long in all, ends it.
struct Progress {
  using Clock = std::chrono::steady_clock;
  explicit Progress(const ModelSource& source)
      : stall(std::chrono::seconds(source.stall_seconds)), overall(std::chrono::seconds(source.overall_seconds)) {}
  std::chrono::seconds stall, overall;
  Clock::time_point start = Clock::now(), last_data = start;
  curl_off_t received = 0;
  std::string why;
};

int watch_progress(void* user_data, curl_off_t, curl_off_t now_received, curl_off_t, curl_off_t) {
  auto& progress = *static_cast<Progress*>(user_data);
  const auto now = Progress::Clock::now();
  if (now_received != progress.received) {
    progress.received = now_received;
    progress.last_data = now;
  }
  if (now - progress.start >= progress.overall) {
    progress.why = "the download did not finish within " + std::to_string(progress.overall.count()) + " s";
    return 1;
  }
  if (now - progress.last_data >= progress.stall) {
    progress.why = "no data arrived for " + std::to_string(progress.stall.count()) + " s";
    return 1;
  }
  return 0;
}

// The body goes into a file of its own that replaces the target only when complete; the
// remains of downloads that were killed are cleared when the next one starts.
struct Body {
  Body(const std::filesystem::path& target, std::uint64_t max_bytes) : file(target, "part"), max_bytes(max_bytes) {}
  PendingFile file;
  Sha256 digest;
  std::string write_error;
  std::uint64_t max_bytes;
  std::uint64_t received = 0;
  bool too_large = false;
};

size_t write_body(char* data, size_t size, size_t count, void* user_data) {
  auto& body = *static_cast<Body*>(user_data);
  // A body without a length, or longer than it said, is stopped here at the bound.
  body.received += size * count;
  if (body.received > body.max_bytes) {
    body.too_large = true;
    return 0;
  }
  try {
    body.file.write(data, size * count);
    body.digest.update(data, size * count);
  } catch (const std::system_error& e) {
    body.write_error = e.code().message();
    return 0;  // a short count makes curl stop with a write error
  }
  return size * count;
}

// The console lines go nowhere in the windowed program; a failed write must not fail anything.
void say(const char* line) {
  std::cout << line << std::endl;
  std::cout.clear();
}

}  // namespace

std::filesystem::path application_resource_dir() {
  const auto exe = std::filesystem::weakly_canonical(executable_path());
  if (auto source_tree = marked_source_tree(exe.parent_path())) return *source_tree;
  // Installed under a prefix (bin/plumbline, share/plumbline/): relative, so an unpacked copy
  // reads its own data rather than the system's.
  const auto installed = (exe.parent_path() / PLUMBLINE_INSTALLED_DATA_DIR).lexically_normal();
  std::error_code ec;
  if (std::filesystem::is_directory(installed, ec)) return installed;
  return exe.parent_path();
}

std::filesystem::path application_model_path() {
  return application_resource_dir() / MODEL_FOLDER / MODEL_FILENAME;
}

std::filesystem::path user_model_path() { return user_data_dir() / MODEL_FOLDER / MODEL_FILENAME; }

std::filesystem::path ensure_model_path() { return ensure_model_path(application_model_path(), ModelSource{}); }

std::filesystem::path ensure_model_path(const std::filesystem::path& app_model_path, const ModelSource& source) {
  // Presence of a file (or a link to one) is all that counts here; the file is not opened. A
  // folder at the path is no model file.
  std::error_code ec;
  if (std::filesystem::is_regular_file(app_model_path, ec)) return app_model_path;
  const auto user_path = user_model_path();
  if (std::filesystem::is_regular_file(user_path, ec)) return user_path;

  const auto folder = user_path.parent_path();
  std::filesystem::create_directories(folder, ec);
  if (ec || !std::filesystem::is_directory(folder))
    throw std::runtime_error("Cannot create the folder " + folder.string() + " for the pose model: " +
                             (ec ? ec.message() : std::string("a file is in the way")));

  say("Downloading pose detection model (~6MB, one-time)...");
  download_model(user_path, source);
  say("Done.");
  return user_path;
}

void download_model(const std::filesystem::path& target, const ModelSource& source) {
  std::unique_ptr<CURL, CurlCleanup> curl(curl_easy_init());
  if (!curl) download_failed(source, "the download facility could not start");

  std::optional<Body> body;
  try {
    body.emplace(target, source.max_bytes);
  } catch (const std::system_error& e) {
    download_failed(source, "cannot write beside " + target.string() + ": " + e.code().message());
  }

  char error[CURL_ERROR_SIZE] = "";
  CURL* c = curl.get();
  // An option that curl refuses would leave the transfer other than asked (HTTPS only, say).
  const auto set = [&](CURLoption option, auto value) {
    if (const CURLcode code = curl_easy_setopt(c, option, value); code != CURLE_OK)
      download_failed(source, std::string("the download facility refused an option: ") + curl_easy_strerror(code));
  };
  set(CURLOPT_URL, source.url.c_str());
  // HTTPS only, redirects included; certificate and host checks stay at curl's defaults (on).
  set(CURLOPT_PROTOCOLS_STR, "https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
  set(CURLOPT_FOLLOWLOCATION, 1L);
  set(CURLOPT_MAXREDIRS, 5L);
  if (!source.ca_bundle.empty()) set(CURLOPT_CAINFO, source.ca_bundle.string().c_str());
  set(CURLOPT_FAILONERROR, 1L);
  set(CURLOPT_CONNECTTIMEOUT, CONNECT_TIMEOUT_SECONDS);
  // curl calls this about once a second even while nothing arrives.
  Progress progress(source);
  set(CURLOPT_NOPROGRESS, 0L);
  set(CURLOPT_XFERINFOFUNCTION, watch_progress);
  set(CURLOPT_XFERINFODATA, &progress);
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_ERRORBUFFER, error);
  // A body announced longer than the bound is refused before it starts.
  set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(source.max_bytes));
  set(CURLOPT_WRITEFUNCTION, write_body);
  set(CURLOPT_WRITEDATA, &*body);

  const CURLcode result = curl_easy_perform(c);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (result != CURLE_OK) {
    std::string why = error[0] ? error : curl_easy_strerror(result);
    if (result == CURLE_ABORTED_BY_CALLBACK) why = progress.why;
    // curl's own words for this change between its releases; its text stays as the detail.
    if (result == CURLE_PARTIAL_FILE) why = "the transfer was cut short (" + why + ")";
    if (result == CURLE_WRITE_ERROR) why = "cannot write beside " + target.string() + ": " + body->write_error;
    if (result == CURLE_FILESIZE_EXCEEDED || body->too_large)
      why = "the model is larger than " + std::to_string(source.max_bytes) + " bytes, which no pose model is";
    download_failed(source, why);
  }
  if (status != 200) download_failed(source, "the server answered HTTP " + std::to_string(status));

  curl_off_t announced = -1, received = 0;
  curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
  curl_easy_getinfo(c, CURLINFO_SIZE_DOWNLOAD_T, &received);
  if (announced >= 0 && received != announced)
    download_failed(source, "the body ended after " + std::to_string(received) + " of " + std::to_string(announced) +
                                " bytes");

  // The record goes first: a model file is never there without the digest to check it by.
  try {
    const auto record = digest_record_path(target);
    const std::string line = body->digest.hex() + "  " + target.filename().string() + "\n";
    PendingFile file(record, "tmp");
    file.write(line.data(), line.size());
    file.commit();
  } catch (const std::system_error& e) {
    download_failed(source, "cannot record the download's digest beside " + target.string() + ": " +
                                e.code().message());
  }
  try {
    body->file.commit();
  } catch (const std::system_error& e) {
    download_failed(source, "cannot move the download to " + target.string() + ": " + e.code().message());
  }
}

std::filesystem::path digest_record_path(const std::filesystem::path& model_path) {
  auto record = model_path;
  record += ".sha256";
  return record;
}

std::string read_digest_record(const std::filesystem::path& record) {
  std::ifstream in(record, std::ios::binary);
  std::string digest(64, '\0');
  if (!in.read(digest.data(), static_cast<std::streamsize>(digest.size()))) return {};
  if (digest.find_first_not_of("0123456789abcdef") != std::string::npos) return {};
  return digest;
}

bool is_user_model_path(const std::filesystem::path& path) {
  try {
    return path.lexically_normal() == user_model_path().lexically_normal();
  } catch (const std::runtime_error&) {
    return false;  // no per-user folder at all
  }
}

namespace {

// The first entry whose digest differs from the pinned one, with both digests; empty when none.
std::string pinned_mismatch(const engine::ModelBundle& bundle) {
  const struct {
    std::string_view entry;
    std::span<const std::uint8_t> bytes;
    const char* pinned;
  } entries[] = {{engine::POSE_DETECTOR_ENTRY, bundle.pose_detector().bytes, PLUMBLINE_POSE_DETECTOR_SHA256},
                 {engine::POSE_LANDMARKS_ENTRY, bundle.pose_landmarks_detector().bytes, PLUMBLINE_POSE_LANDMARKS_SHA256}};
  for (const auto& e : entries) {
    const std::string digest = sha256_hex(e.bytes.data(), e.bytes.size());
    if (digest != e.pinned)
      return std::string(e.entry) + " has SHA-256 " + digest + " where " + e.pinned + " is expected";
  }
  return {};
}

}  // namespace

void verify_model(const engine::ModelBundle& bundle) {
  const auto& path = bundle.path();
  const std::string mismatch = pinned_mismatch(bundle);
  if (mismatch.empty()) return;
  const auto fail = [&](const std::string& why) {
    throw std::runtime_error("Pose model bundle " + path.string() + " is damaged or not the expected model: " + why);
  };
  if (!is_user_model_path(path)) fail(mismatch);
  // A downloaded copy is the store's current model, known by the digest taken as it arrived.
  const auto record = digest_record_path(path);
  const std::string recorded = read_digest_record(record);
  if (recorded.empty()) fail("there is no record of its download's digest in " + record.string());
  // The bytes the bundle read, which are the ones the models are built from: never the file
  // read again by name, which may have changed since.
  const std::string actual = sha256_hex(bundle.archive().data(), bundle.archive().size());
  if (actual != recorded) fail("its SHA-256 is " + actual + " where its download recorded " + recorded);
}

}  // namespace plumbline
