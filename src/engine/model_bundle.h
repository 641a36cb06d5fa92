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

// A model's bytes and what keeps them alive: the bundle file mapped into memory, or a copy.
struct ModelBytes {
  std::shared_ptr<const void> owner;
  std::span<const std::uint8_t> bytes;
};

class ModelBundle {
 public:
  // Reads both models out of the archive. Entries are looked up by exact name and must be
  // stored uncompressed, as MediaPipe requires. Throws std::runtime_error naming the file and
  // the problem (unreadable, not a zip archive, missing entry, compressed entry).
  // The models' bytes are the file's own pages, mapped read-only, once read through and
  // checked: the weights then cost no private memory beside the copy that the inference
  // library packs for itself. Where the file cannot be mapped they are copied.
  explicit ModelBundle(const std::filesystem::path& path);

  const std::filesystem::path& path() const { return path_; }
  const ModelBytes& pose_detector() const { return detector_; }
  const ModelBytes& pose_landmarks_detector() const { return landmarks_; }

 private:
  std::filesystem::path path_;
  ModelBytes detector_;
  ModelBytes landmarks_;
};

}  // namespace plumbline::engine
