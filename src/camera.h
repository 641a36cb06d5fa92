#pragma once
// The webcam, delivering RGB frames.
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>
#include <opencv2/videoio.hpp>

#include "config.h"

namespace plumbline {

// The device could not be opened; the message is shown to the user as it stands.
class CameraOpenError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Owns one capture source from construction until release(). read_rgb() waits for the next
// frame and returns it as a new RGB image (three 8-bit channels, red first), or none when the
// source delivers nothing. No pacing, retrying or resizing happens here.
class Camera {
 public:
  explicit Camera(int index = config::CAMERA_INDEX);

  // A file source read through the same conversion path: a video file, an image, or a .txt
  // list of image names relative to the list (one per line). With loop, the source starts
  // again from its first frame when it runs out; without, reads give none from then on.
  static Camera from_file(const std::filesystem::path& path, bool loop = false);

  std::optional<cv::Mat> read_rgb();
  void release();

 private:
  struct FileSource {};
  explicit Camera(FileSource) {}
  bool _read_bgr(cv::Mat& bgr);

  cv::VideoCapture _cap;
  std::vector<std::filesystem::path> _images;  // image-list source instead of _cap
  std::size_t _next_image = 0;
  bool _loop = false;
};

}  // namespace plumbline
