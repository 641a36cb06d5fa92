#include "pose_detector.h"

#include <cmath>
#include <cstdint>
#include <numbers>
#include <new>
#include <stdexcept>

#include "config.h"
#include "model.h"
#include "startup_marks.h"

namespace plumbline {
namespace pose_detail {
namespace {

// The pose model's numbers of the landmarks a reading uses.
constexpr int LEFT_EAR = 7;
constexpr int RIGHT_EAR = 8;
constexpr int LEFT_SHOULDER = 11;
constexpr int RIGHT_SHOULDER = 12;

// Horizontal distance used when the shoulders share an x coordinate.
constexpr double MIN_SHOULDER_DX = 0.000001;

double degrees(double radians) { return radians * 180.0 / std::numbers::pi; }

// A broken model can give NaN or infinity; such a landmark must give no reading, or the
// baseline taken from it would compare false with every reading after.
bool finite(const Landmark& landmark) {
  return std::isfinite(landmark.x) && std::isfinite(landmark.y) &&
         (!landmark.visibility || std::isfinite(*landmark.visibility));
}

}  // namespace

double _visibility(const Landmark& landmark) {
  return landmark.visibility ? static_cast<double>(*landmark.visibility) : 1.0;
}

std::optional<Side> _pick_side(const Landmark& left_shoulder, const Landmark& left_ear,
                               const Landmark& right_shoulder, const Landmark& right_ear) {
  const double floor = config::MIN_LANDMARK_VISIBILITY;
  const double ls = _visibility(left_shoulder), le = _visibility(left_ear);
  const double rs = _visibility(right_shoulder), re = _visibility(right_ear);
  const bool left = ls >= floor && le >= floor;
  const bool right = rs >= floor && re >= floor;
  if (left && right) return rs + re > ls + le ? Side::RIGHT : Side::LEFT;
  if (left) return Side::LEFT;
  if (right) return Side::RIGHT;
  return std::nullopt;
}

double _angle_from_vertical(const Landmark& shoulder, const Landmark& ear) {
  const double dx = std::fabs(static_cast<double>(ear.x) - shoulder.x);
  const double dy = std::fabs(static_cast<double>(shoulder.y) - ear.y);
  if (dy == 0.0) return 90.0;
  return degrees(std::atan2(dx, dy));
}

double _shoulder_tilt(const Landmark& left_shoulder, const Landmark& right_shoulder) {
  const double dx = static_cast<double>(right_shoulder.x) - left_shoulder.x;
  const double dy = static_cast<double>(right_shoulder.y) - left_shoulder.y;
  const double w = dx == 0.0 ? MIN_SHOULDER_DX : std::fabs(dx);
  return degrees(std::atan2(std::fabs(dy), w));
}

std::optional<SidedReading> _read_pose(const std::vector<Landmark>& landmarks) {
  if (landmarks.size() < engine::NUM_POSE_LANDMARKS)
    throw std::invalid_argument("pose reading: a pose needs 33 landmarks");
  const Landmark& ls = landmarks[LEFT_SHOULDER];
  const Landmark& rs = landmarks[RIGHT_SHOULDER];
  const Landmark& le = landmarks[LEFT_EAR];
  const Landmark& re = landmarks[RIGHT_EAR];
  if (!finite(ls) || !finite(rs) || !finite(le) || !finite(re)) return std::nullopt;
  const std::optional<Side> side = _pick_side(ls, le, rs, re);
  if (!side) return std::nullopt;
  const double neck = *side == Side::LEFT ? _angle_from_vertical(ls, le) : _angle_from_vertical(rs, re);
  return SidedReading{*side, PostureReading{neck, _shoulder_tilt(ls, rs)}};
}

}  // namespace pose_detail

PoseDetector::PoseDetector(std::optional<std::filesystem::path> model_path, Clock clock) : _clock(std::move(clock)) {
  engine::PoseLandmarkerOptions options;
  if (model_path) options.model_asset_path = *model_path;
  else options.model_asset_path = ensure_model_path();
  mark_startup("model located");
  options.check_bundle = verify_model;
  options.running_mode = engine::RunningMode::VIDEO;
  options.num_poses = 1;
  options.min_pose_detection_confidence = 0.5f;
  options.min_tracking_confidence = 0.5f;
  const auto& path = options.model_asset_path;
  try {
    _landmarker.emplace(options);
  } catch (const std::exception& e) {
    // Whatever stops the model from opening names the file: the bundle's own failures do; the
    // rest (running out of memory on a damaged file, say) get its name here.
    std::string report = e.what();
    if (dynamic_cast<const std::bad_alloc*>(&e))
      report = "Pose model bundle " + path.string() + " cannot be opened: not enough memory (" + report + ")";
    else if (!dynamic_cast<const std::runtime_error*>(&e))
      report = "Pose model bundle " + path.string() + " cannot be opened: " + report;
    // A bad downloaded copy would fail every start the same way; the way out is to delete it.
    if (is_user_model_path(path))
      report += "\nDeleting " + path.string() + " makes Plumbline download it again at the next start.";
    throw std::runtime_error(report);
  }
  _start_time = _clock();
}

std::optional<PostureReading> PoseDetector::process(const cv::Mat& frame_rgb) {
  if (!_landmarker) throw std::logic_error("pose detector: process() after close()");
  const auto timestamp_ms = static_cast<std::int64_t>((_clock() - _start_time) * 1000.0);
  const engine::PoseLandmarkerResult result = _landmarker->detect_for_video(frame_rgb, timestamp_ms);
  if (result.pose_landmarks.empty()) return std::nullopt;
  const auto reading = pose_detail::_read_pose(result.pose_landmarks.front());
  if (!reading) return std::nullopt;
  return reading->reading;
}

void PoseDetector::close() { _landmarker.reset(); }

}  // namespace plumbline
