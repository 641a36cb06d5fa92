#include "pose_detector.h"

namespace plumbline {

// Placeholder until the landmarker is attached: no frame yields a reading.
PoseDetector::PoseDetector() = default;
std::optional<PostureReading> PoseDetector::process(const cv::Mat&) { return std::nullopt; }
void PoseDetector::close() {}

}  // namespace plumbline
