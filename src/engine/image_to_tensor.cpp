#include "image_to_tensor.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include <opencv2/imgproc.hpp>

namespace plumbline::engine {

PixelRect to_pixels(const NormalizedRect& rect, int image_width, int image_height) {
  return {rect.x_center * image_width, rect.y_center * image_height, rect.width * image_width,
          rect.height * image_height, rect.rotation};
}

LetterboxPadding pad_to_aspect(PixelRect& roi, const ImageToTensorOptions& options) {
  if (!options.keep_aspect_ratio) return {};
  const float tensor_aspect = static_cast<float>(options.height) / static_cast<float>(options.width);
  const float roi_aspect = roi.height / roi.width;
  LetterboxPadding pad;
  if (tensor_aspect > roi_aspect) {
    // Region wider than the tensor: pad above and below.
    roi.height = roi.width * tensor_aspect;
    pad.top = pad.bottom = (1.0f - roi_aspect / tensor_aspect) / 2.0f;
  } else {
    roi.width = roi.height / tensor_aspect;
    pad.left = pad.right = (1.0f - tensor_aspect / roi_aspect) / 2.0f;
  }
  return pad;
}

namespace {

// A frame too large to warp whole: the part of it under the region (corners, moved onto it),
// scaled down when that part is still too large.
cv::Mat within_warp_range(const cv::Mat& rgb, cv::Point2f corners[4]) {
  // Only the pixels under the region reach the tensor: a view of them, with a margin for the
  // interpolation's neighbours and its rounding, stands in for the frame. Clamped so that it
  // keeps at least the frame's nearest pixel, which is what repeated edges repeat.
  double x_min = corners[0].x, x_max = x_min, y_min = corners[0].y, y_max = y_min;
  for (int i = 1; i < 4; ++i) {
    x_min = std::fmin(x_min, corners[i].x);
    x_max = std::fmax(x_max, corners[i].x);
    y_min = std::fmin(y_min, corners[i].y);
    y_max = std::fmax(y_max, corners[i].y);
  }
  // fmin and fmax pass over NaN, so a region that is not finite gives a bounded view.
  const auto clamp = [](double v, int lo, int hi) { return static_cast<int>(std::fmin(std::fmax(v, lo), hi)); };
  const int x0 = clamp(std::floor(x_min) - 2, 0, rgb.cols - 1);
  const int y0 = clamp(std::floor(y_min) - 2, 0, rgb.rows - 1);
  const int x1 = clamp(std::floor(x_max) + 3, x0 + 1, rgb.cols);
  const int y1 = clamp(std::floor(y_max) + 3, y0 + 1, rgb.rows);
  const cv::Mat view = rgb(cv::Rect(x0, y0, x1 - x0, y1 - y0));

  if (view.cols <= MAX_WARP_SIDE && view.rows <= MAX_WARP_SIDE) {
    for (int i = 0; i < 4; ++i) corners[i] -= cv::Point2f(static_cast<float>(x0), static_cast<float>(y0));
    return view;
  }

  // Still too large: the region then spans tens of thousands of pixels for a tensor of a few
  // hundred, so scaling its longest side down to SCALED_SIDE first loses nothing the tensor
  // could show. Each axis keeps its own exact factor, so the region covers the same pixels.
  const double factor = static_cast<double>(SCALED_SIDE) / std::max(view.cols, view.rows);
  const cv::Size size(std::max(1, static_cast<int>(std::lround(view.cols * factor))),
                      std::max(1, static_cast<int>(std::lround(view.rows * factor))));
  // Bilinear, as the warp samples frames it takes whole: it reads only the pixels beside each
  // sample, so it costs what the scaled part holds, not the frame (area averaging of a 2 GB
  // frame takes seconds).
  cv::Mat scaled;
  cv::resize(view, scaled, size, 0, 0, cv::INTER_LINEAR);
  const double fx = static_cast<double>(size.width) / view.cols;
  const double fy = static_cast<double>(size.height) / view.rows;
  // Pixel centres map as resize maps them: (p + 0.5) * factor - 0.5.
  for (int i = 0; i < 4; ++i)
    corners[i] = cv::Point2f(static_cast<float>((corners[i].x - x0 + 0.5) * fx - 0.5),
                             static_cast<float>((corners[i].y - y0 + 0.5) * fy - 0.5));
  return scaled;
}

}  // namespace

ImageToTensor::ImageToTensor(const ImageToTensorOptions& options) : options_(options) {
  if (options.width <= 0 || options.height <= 0)
    throw std::invalid_argument("image to tensor: tensor size must be positive");
}

LetterboxPadding ImageToTensor::convert(const cv::Mat& rgb, PixelRect roi, float* out) {
  if (rgb.empty() || rgb.type() != CV_8UC3)
    throw std::invalid_argument("image to tensor: expected a non-empty 8-bit RGB image");
  const LetterboxPadding pad = pad_to_aspect(roi, options_);

  // The region's corners, bottom-left first, go to the tensor's corners in the same order.
  const cv::RotatedRect box(cv::Point2f(roi.x_center, roi.y_center), cv::Size2f(roi.width, roi.height),
                            roi.rotation * 180.0f / std::numbers::pi_v<float>);
  cv::Point2f src[4];
  box.points(src);
  if (rgb.cols <= MAX_WARP_SIDE && rgb.rows <= MAX_WARP_SIDE) warp(rgb, src, out);
  else warp(within_warp_range(rgb, src), src, out);
  return pad;
}

void ImageToTensor::warp(const cv::Mat& rgb, const cv::Point2f src[4], float* out) {
  const float w = static_cast<float>(options_.width);
  const float h = static_cast<float>(options_.height);
  const cv::Point2f dst[4] = {{0.0f, h}, {0.0f, 0.0f}, {w, 0.0f}, {w, h}};
  const cv::Mat transform = cv::getPerspectiveTransform(src, dst);
  cv::warpPerspective(rgb, warped_, transform, cv::Size(options_.width, options_.height), cv::INTER_LINEAR,
                      options_.border_mode, cv::Scalar::all(0));

  cv::Mat tensor(options_.height, options_.width, CV_32FC3, out);
  const double scale = (options_.range_max - options_.range_min) / 255.0;
  warped_.convertTo(tensor, CV_32F, scale, options_.range_min);
}

}  // namespace plumbline::engine
