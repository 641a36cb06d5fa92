#pragma once
// MediaPipe's pose-landmarker pipeline around its two models: the detector finds a body, the
// landmark model reads 33 landmarks from a crop around it. In video mode the crop follows the
// body from frame to frame (the detector runs only when the track is lost) and the landmarks
// are smoothed.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "geometry.h"

namespace plumbline::engine {

enum class RunningMode { IMAGE, VIDEO };

class ModelBundle;

// Video mode: how long each model may go unused before its interpreter and delegate are freed.
// Building the detector again costs about four and a half of its invokes, and a track is lost
// in practice only when the person leaves, after which the detector runs on every sample anyway;
// the hold bounds the cost of a track lost again and again to about one and a half invokes a
// second. The landmark model costs about one invoke to build, beside the detector's invoke on
// every sample while nobody is in view.
inline constexpr std::int64_t DETECTOR_HOLD_MS = 3000;   // while a track holds
inline constexpr std::int64_t LANDMARKS_HOLD_MS = 1000;  // while nobody is in view

struct PoseLandmarkerOptions {
  std::filesystem::path model_asset_path;
  // Runs on the opened bundle before either model reaches TensorFlow Lite, which does not
  // validate a model's contents; it throws to refuse the bundle.
  std::function<void(const ModelBundle&)> check_bundle;
  RunningMode running_mode = RunningMode::IMAGE;
  int num_poses = 1;
  float min_pose_detection_confidence = 0.5f;
  float min_pose_presence_confidence = 0.5f;
  float min_tracking_confidence = 0.5f;
  // Video mode: a model unused for this long gives back its interpreter, and the frame that
  // next needs it builds it again; the results are the same. None keeps it for good.
  std::optional<std::int64_t> detector_hold_ms = DETECTOR_HOLD_MS;
  std::optional<std::int64_t> landmarks_hold_ms = LANDMARKS_HOLD_MS;
};

inline constexpr int NUM_POSE_LANDMARKS = 33;

// A landmark of the result: x, y as fractions of the image's width and height (outside 0..1
// when off the frame), z in units of the width; visibility and presence when the model gave them.
struct NormalizedLandmark {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  std::optional<float> visibility;
  std::optional<float> presence;
};

struct PoseLandmarkerResult {
  std::vector<std::vector<NormalizedLandmark>> pose_landmarks;  // one list of 33 per pose
};

class PoseLandmarker {
 public:
  // Opens the bundle and builds both models. Throws std::runtime_error naming the file when
  // it cannot be read or holds no usable models, std::invalid_argument on bad options.
  explicit PoseLandmarker(const PoseLandmarkerOptions& options);
  ~PoseLandmarker();
  PoseLandmarker(PoseLandmarker&&) noexcept;
  PoseLandmarker& operator=(PoseLandmarker&&) noexcept;

  // IMAGE mode: each image on its own. image: 8-bit RGB, any size.
  PoseLandmarkerResult detect(const cv::Mat& image);
  // VIDEO mode: consecutive frames; timestamps must strictly increase (std::invalid_argument).
  PoseLandmarkerResult detect_for_video(const cv::Mat& image, std::int64_t timestamp_ms);
  // Frees the models; any later call throws std::logic_error.
  void close();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace plumbline::engine
