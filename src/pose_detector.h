#pragma once
// Turns one RGB frame into one posture reading.
#include <optional>

#include <opencv2/core/mat.hpp>

#include "readings.h"

namespace plumbline {

class PoseDetector {
 public:
  PoseDetector();
  std::optional<PostureReading> process(const cv::Mat& frame_rgb);
  void close();
};

}  // namespace plumbline
