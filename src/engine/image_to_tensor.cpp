#include "image_to_tensor.h"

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
  const float w = static_cast<float>(options_.width);
  const float h = static_cast<float>(options_.height);
  const cv::Point2f dst[4] = {{0.0f, h}, {0.0f, 0.0f}, {w, 0.0f}, {w, h}};
  const cv::Mat transform = cv::getPerspectiveTransform(src, dst);
  cv::warpPerspective(rgb, warped_, transform, cv::Size(options_.width, options_.height), cv::INTER_LINEAR,
                      options_.border_mode, cv::Scalar::all(0));

  cv::Mat tensor(options_.height, options_.width, CV_32FC3, out);
  const double scale = (options_.range_max - options_.range_min) / 255.0;
  warped_.convertTo(tensor, CV_32F, scale, options_.range_min);
  return pad;
}

}  // namespace plumbline::engine
