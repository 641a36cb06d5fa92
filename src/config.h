#pragma once
// Values fixed at build time: the webcam request, the sample rate, the overlay's place,
// the landmark visibility floor and the defaults of the user's settings.

namespace plumbline::config {

inline constexpr int CAMERA_INDEX = 0;
inline constexpr int FRAME_WIDTH = 640;
inline constexpr int FRAME_HEIGHT = 480;

inline constexpr double CALIBRATION_SECONDS = 3.0;
inline constexpr double DEVIATION_THRESHOLD_DEGREES = 15.0;
inline constexpr double BAD_POSTURE_HOLD_SECONDS = 4.0;
inline constexpr double GOOD_POSTURE_HOLD_SECONDS = 2.0;

inline constexpr double MIN_LANDMARK_VISIBILITY = 0.5;

inline constexpr int SAMPLE_FPS = 15;

inline constexpr int OVERLAY_SIZE = 22;
inline constexpr int OVERLAY_MARGIN = 24;

}  // namespace plumbline::config
