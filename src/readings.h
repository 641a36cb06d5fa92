#pragma once
// Plain records that pass between the pose reader, the posture monitor and the feedback.

namespace plumbline {

enum class PostureState { CALIBRATING, GOOD, BAD };

// One sampled frame's result, in degrees from 0 to 90.
struct PostureReading {
  double neck_angle = 0.0;     // vertical to the shoulder-to-ear line of one side
  double shoulder_tilt = 0.0;  // horizontal to the line through both shoulders
};

// The calibrated reference: means of the readings taken while sitting up straight.
struct Baseline {
  double neck_angle = 0.0;
  double shoulder_tilt = 0.0;
};

}  // namespace plumbline
