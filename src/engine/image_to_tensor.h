#pragma once
// Cuts a (rotated) region out of an RGB frame and writes it into a model's float input,
// scaled to the tensor's size and mapped to the model's value range.
#include <climits>

#include <opencv2/core.hpp>

#include "geometry.h"

namespace plumbline::engine {

struct ImageToTensorOptions {
  int width = 0;
  int height = 0;
  float range_min = 0.0f;  // value of pixel 0
  float range_max = 1.0f;  // value of pixel 255
  bool keep_aspect_ratio = false;           // letterbox instead of stretch
  int border_mode = cv::BORDER_REPLICATE;   // what lies outside the frame
};

// Detector input: the whole frame letterboxed into 224 x 224, pixels to [-1, 1], black pad.
inline constexpr ImageToTensorOptions DETECTOR_INPUT{224, 224, -1.0f, 1.0f, true, cv::BORDER_CONSTANT};
// Landmark input: the square region stretched into 256 x 256, pixels to [0, 1], edges repeated.
inline constexpr ImageToTensorOptions LANDMARK_INPUT{256, 256, 0.0f, 1.0f, false, cv::BORDER_REPLICATE};

// OpenCV's warps address pixels with 16-bit integers: a frame with a longer side is cut down
// to the part under the region, and scaled down when that part is still too long.
inline constexpr int MAX_WARP_SIDE = SHRT_MAX - 1;
inline constexpr int SCALED_SIDE = 4096;

// A region in pixels: centre, size and rotation (radians, clockwise on screen).
struct PixelRect {
  float x_center = 0.0f;
  float y_center = 0.0f;
  float width = 0.0f;
  float height = 0.0f;
  float rotation = 0.0f;
};

PixelRect to_pixels(const NormalizedRect& rect, int image_width, int image_height);

// Grows the region so that it has the tensor's aspect ratio; returns the padding this adds,
// as fractions of the tensor per side. The region is unchanged without keep_aspect_ratio.
LetterboxPadding pad_to_aspect(PixelRect& roi, const ImageToTensorOptions& options);

class ImageToTensor {
 public:
  explicit ImageToTensor(const ImageToTensorOptions& options);

  // Warps roi of rgb (CV_8UC3, any size) into the options' size and writes width*height*3
  // floats (rows, then columns, then RGB) to out. Returns the letterbox padding.
  LetterboxPadding convert(const cv::Mat& rgb, PixelRect roi, float* out);

  const ImageToTensorOptions& options() const { return options_; }

 private:
  void warp(const cv::Mat& rgb, const cv::Point2f src[4], float* out);

  ImageToTensorOptions options_;
  cv::Mat warped_;  // reused from call to call
};

}  // namespace plumbline::engine
