#pragma once
// The pose landmarker bundle (.task): a zip archive holding the detector and the landmark model.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace plumbline::engine {

inline constexpr std::string_view POSE_DETECTOR_ENTRY = "pose_detector.tflite";
inline constexpr std::string_view POSE_LANDMARKS_ENTRY = "pose_landmarks_detector.tflite";

// The most a bundle, and so any entry in it, may hold, and the most a download may bring: the
// two models are about 3 and 6 MB.
inline constexpr std::uint64_t MAX_MODEL_BYTES = 64 * 1024 * 1024;

// A model's bytes and what keeps them alive.
struct ModelBytes {
  std::shared_ptr<const void> owner;
  std::span<const std::uint8_t> bytes;
};

class ModelBundle {
 public:
  // Reads the file once, whole, into memory of the program's own, and both models out of that
  // copy. Entries are looked up by exact name and must be stored uncompressed, as MediaPipe
  // requires. Throws std::runtime_error naming the file and the problem (unreadable, larger
  // than MAX_MODEL_BYTES, not a zip archive, missing, compressed or oversized entry).
  // The models' bytes lie inside that one copy of the file, so what becomes of the file
  // afterwards changes nothing here.
  explicit ModelBundle(const std::filesystem::path& path);

  const std::filesystem::path& path() const { return path_; }
  // The file's bytes as read, which the two models lie within.
  std::span<const std::uint8_t> archive() const { return *archive_; }
  const ModelBytes& pose_detector() const { return detector_; }
  const ModelBytes& pose_landmarks_detector() const { return landmarks_; }

 private:
  std::filesystem::path path_;
  std::shared_ptr<const std::vector<std::uint8_t>> archive_;
  ModelBytes detector_;
  ModelBytes landmarks_;
};

}  // namespace plumbline::engine
