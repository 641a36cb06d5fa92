#pragma once
// Finds the pose model file, downloading it once into the per-user data folder when needed.
#include <cstdint>
#include <filesystem>
#include <string>

#include "engine/model_bundle.h"

namespace plumbline {

// Where the model is fetched from, and the bounds on the download, so that a dead or crawling
// network cannot hold start-up forever. The defaults are the public model store and the
// system's trusted certificate authorities; only tests pass anything else.
struct ModelSource {
  std::string url = MODEL_URL;
  std::filesystem::path ca_bundle;  // empty: the system's authorities
  long stall_seconds = STALL_SECONDS;
  long overall_seconds = OVERALL_SECONDS;
  std::uint64_t max_bytes = engine::MAX_MODEL_BYTES;  // a longer body fails the download

 private:
  static constexpr const char* MODEL_URL =
      "https://storage.googleapis.com/mediapipe-models/pose_landmarker/pose_landmarker_lite/float16/latest/"
      "pose_landmarker_lite.task";
  static constexpr long STALL_SECONDS = 30;     // fail when no data at all arrives for this long
  static constexpr long OVERALL_SECONDS = 600;  // 6 MB in 10 minutes is 10 kB/s, a very slow line
};

// The folder holding the application's data files: the source tree's root when the program
// runs from its build tree (the build's marker file plumbline-source-tree lies beside the
// executable and names it); share/plumbline beside the bin folder when installed under a prefix
// (the Debian package); otherwise the folder of the executable (the Windows folder holds
// models/ beside it).
std::filesystem::path application_resource_dir();
std::filesystem::path application_model_path();
std::filesystem::path user_model_path();
// Whether path is the per-user model path (false when there is no per-user folder).
bool is_user_model_path(const std::filesystem::path& path);

// The application model path when a file (or a link to one; a folder does not count) is there,
// else the per-user model path when a file is there, else the per-user model path after
// downloading the model into it. Throws
// std::runtime_error when the folder cannot be created or the download fails; nothing is left at
// the per-user model path then.
std::filesystem::path ensure_model_path();
std::filesystem::path ensure_model_path(const std::filesystem::path& app_model_path, const ModelSource& source);

// One HTTPS GET of source.url into target, which appears only once the whole body is there,
// after the body's SHA-256 has been recorded beside it (digest_record_path).
void download_model(const std::filesystem::path& target, const ModelSource& source);

// Where a downloaded model's digest is kept: its path with ".sha256" added, one line as
// sha256sum writes it.
std::filesystem::path digest_record_path(const std::filesystem::path& model_path);

// The digest in a record file: its first 64 characters when they are lowercase hex digits, as
// sha256sum writes them; empty when the file is missing, shorter or holds anything else there.
std::string read_digest_record(const std::filesystem::path& record);

// Makes sure that a bundle holds the model this program expects before TensorFlow Lite sees it:
// its two entries have the SHA-256 digests pinned by the set-up or, for the per-user copy, the
// file has the digest recorded when its download completed. Throws std::runtime_error naming
// the file otherwise.
void verify_model(const engine::ModelBundle& bundle);

}  // namespace plumbline
