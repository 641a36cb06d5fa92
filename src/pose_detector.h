#pragma once
// Turns one RGB frame into one posture reading: the pose landmarker finds the ears and
// shoulders, and the better-seen side gives the neck angle; both shoulders give the tilt.
#include <filesystem>
#include <optional>

#include <opencv2/core/mat.hpp>

#include "clock.h"
#include "engine/pose_landmarker.h"
#include "readings.h"

namespace plumbline {

enum class Side { LEFT, RIGHT };

// The steps of a reading, open to tests.
namespace pose_detail {

using Landmark = engine::NormalizedLandmark;

// A landmark's visibility, or 1.0 when it carries none.
double _visibility(const Landmark& landmark);
// The side whose shoulder and ear are both seen well enough, the better-seen one when both
// are (ties go to the left); none when neither is.
std::optional<Side> _pick_side(const Landmark& left_shoulder, const Landmark& left_ear,
                               const Landmark& right_shoulder, const Landmark& right_ear);
// Degrees between the vertical and the line from shoulder to ear, 0 to 90.
double _angle_from_vertical(const Landmark& shoulder, const Landmark& ear);
// Degrees between the horizontal and the line through both shoulders, 0 to 90.
double _shoulder_tilt(const Landmark& left_shoulder, const Landmark& right_shoulder);

struct SidedReading {
  Side side;
  PostureReading reading;
};
// The reading from one pose's 33 landmarks, with the side it used; none when no side qualifies
// or an ear or shoulder has a position or visibility that is not finite.
std::optional<SidedReading> _read_pose(const std::vector<Landmark>& landmarks);

}  // namespace pose_detail

class PoseDetector {
 public:
  // Locates the model (ensure_model_path, which may download it) unless a path is given,
  // creates the landmarker in VIDEO mode and then reads the start time from clock. A model that
  // is not the expected one (verify_model) or cannot be used throws std::runtime_error naming
  // the file; for the downloaded copy the text adds that deleting it brings a new download.
  explicit PoseDetector(std::optional<std::filesystem::path> model_path = std::nullopt,
                        Clock clock = monotonic_seconds);

  // None when no pose is found or neither side is seen well enough. Failures of the
  // landmarker pass to the caller.
  std::optional<PostureReading> process(const cv::Mat& frame_rgb);
  void close();

 private:
  Clock _clock;
  std::optional<engine::PoseLandmarker> _landmarker;
  double _start_time = 0.0;
};

}  // namespace plumbline
