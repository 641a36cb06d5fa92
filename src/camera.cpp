#include "camera.h"

#include <opencv2/core/utility.hpp>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "frame_list.h"
#include "platform/capture_backend.h"

namespace plumbline {
namespace {

constexpr const char* OPEN_FAILURE =
    "Could not open webcam. Check that it's connected and not in use by another app.";

// OpenCV reports a missing device on the console itself; the program's own message says it.
// Its thread pool (one worker per core) is off: the colour conversion of one frame takes a few
// hundred microseconds, less than waking and parking the workers costs.
void quiet_opencv() {
  cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_ERROR);
  cv::setNumThreads(0);
}

bool is_image_file(const std::filesystem::path& path) {
  auto ext = path.extension().string();
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".bmp";
}

}  // namespace

Camera::Camera(int index) {
  quiet_opencv();
  prepare_capture_backend();
  _cap.open(index, CAPTURE_BACKEND);
  _cap.set(cv::CAP_PROP_FRAME_WIDTH, config::FRAME_WIDTH);
  _cap.set(cv::CAP_PROP_FRAME_HEIGHT, config::FRAME_HEIGHT);
  // One driver buffer: a read then waits for the frame after it instead of taking the oldest of
  // the frames queued since the reads before (V4L2's four gave frames three samples old, about
  // 0.25 s). Backends that keep only their newest frame (DirectShow) ignore the request.
  _cap.set(cv::CAP_PROP_BUFFERSIZE, 1);
  if (!_cap.isOpened()) throw CameraOpenError(OPEN_FAILURE);
}

Camera Camera::from_file(const std::filesystem::path& path, bool loop) {
  quiet_opencv();
  Camera camera{FileSource{}};
  camera._loop = loop;
  if (path.extension() == ".txt") {
    const auto list = read_frame_list(path);
    if (!list) throw CameraOpenError("Could not open frame list " + path.string());
    for (const auto& entry : *list) camera._images.push_back(entry.path);
    if (camera._images.empty()) throw CameraOpenError("Frame list " + path.string() + " is empty");
  } else if (is_image_file(path)) {
    if (!std::filesystem::is_regular_file(path)) throw CameraOpenError("Could not open image " + path.string());
    camera._images.push_back(path);
  } else {
    if (!std::filesystem::is_regular_file(path)) throw CameraOpenError("Could not open video " + path.string());
    camera._cap.open(path.string(), cv::CAP_ANY);
    if (!camera._cap.isOpened()) throw CameraOpenError("Could not open video " + path.string());
  }
  return camera;
}

bool Camera::_read_bgr(cv::Mat& bgr) {
  if (!_images.empty()) {
    if (_next_image == _images.size()) {
      if (!_loop) return false;
      _next_image = 0;
    }
    bgr = cv::imread(_images[_next_image++].string(), cv::IMREAD_COLOR);
    return !bgr.empty();
  }
  if (_cap.read(bgr)) return true;
  if (!_loop || !_cap.isOpened()) return false;
  _cap.set(cv::CAP_PROP_POS_FRAMES, 0);
  return _cap.read(bgr);
}

std::optional<cv::Mat> Camera::read_rgb() {
  cv::Mat bgr;
  if (!_read_bgr(bgr)) return std::nullopt;
  cv::Mat rgb;
  cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
  return rgb;
}

void Camera::release() {
  _cap.release();
  _images.clear();
  _next_image = 0;
}

}  // namespace plumbline
