#pragma once
// The system's webcam interface, as OpenCV names its capture backends.
#include <opencv2/videoio.hpp>

namespace plumbline {

#ifdef _WIN32
inline constexpr int CAPTURE_BACKEND = cv::CAP_DSHOW;  // DirectShow
#else
inline constexpr int CAPTURE_BACKEND = cv::CAP_V4L2;
#endif

}  // namespace plumbline
