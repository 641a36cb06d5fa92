#pragma once
// The pose landmarker bundle (.task): a zip archive holding the detector and the landmark model.
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

namespace plumbline::engine {

inline constexpr std::string_view POSE_DETECTOR_ENTRY = "pose_detector.tflite";
inline constexpr std::string_view POSE_LANDMARKS_ENTRY = "pose_landmarks_detector.tflite";

class ModelBundle {
 public:
  // Reads both models out of the archive. Entries are looked up by exact name and must be
  // stored uncompressed, as MediaPipe requires. Throws std::runtime_error naming the file and
  // the problem (unreadable, not a zip archive, missing entry, compressed entry).
  explicit ModelBundle(const std::filesystem::path& path);

  const std::filesystem::path& path() const { return path_; }
  const std::vector<std::uint8_t>& pose_detector() const { return detector_; }
  const std::vector<std::uint8_t>& pose_landmarks_detector() const { return landmarks_; }

 private:
  std::filesystem::path path_;
  std::vector<std::uint8_t> detector_;
  std::vector<std::uint8_t> landmarks_;
};

}  // namespace plumbline::engine
