#pragma once
// The system's webcam interface, as OpenCV names its capture backends, and what it needs
// settled once per process before the first device is opened.
#include <opencv2/videoio.hpp>

namespace plumbline {

#ifdef _WIN32
inline constexpr int CAPTURE_BACKEND = cv::CAP_DSHOW;  // DirectShow
// DirectShow's reads already give up after about a second without a frame.
inline void prepare_capture_backend() {}
#else
inline constexpr int CAPTURE_BACKEND = cv::CAP_V4L2;
void prepare_capture_backend();
#endif

}  // namespace plumbline
