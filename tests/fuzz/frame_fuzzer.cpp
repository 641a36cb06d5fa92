// A frame of any size and content through the pose reader's crop and tensor stages: the
// detector's letterboxed input, the crop region from its keypoints (and from the previous
// frame's landmarks, as tracking does), and the landmark model's input from that region.
// The models themselves are left out: they are not outside input, and they cost milliseconds.
//
// Input: width and height (two bytes each), four keypoint coordinates as the detector gives
// them, four landmark coordinates, then pixels, repeated to fill the frame.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>

#include "engine/detections.h"
#include "engine/image_to_tensor.h"
#include "engine/roi.h"

using namespace plumbline::engine;

namespace {

// Sides past 32766, which OpenCV's warps cannot take whole, are included: the tensor stage
// brings them within range itself. The area bound keeps one input cheap.
constexpr int MAX_SIDE = 65535;
constexpr long MAX_PIXELS = 1L << 20;

struct Input {
  const std::uint8_t* data;
  std::size_t size;
  std::uint16_t u16() {
    std::uint16_t v = 0;
    if (size >= 2) std::memcpy(&v, data, 2), data += 2, size -= 2;
    return v;
  }
  float f32(float fallback) {
    float v = fallback;
    if (size >= 4) std::memcpy(&v, data, 4), data += 4, size -= 4;
    return v;
  }
};

void fill(cv::Mat& frame, const std::uint8_t* data, std::size_t size) {
  const std::size_t total = frame.total() * frame.elemSize();
  if (size == 0) {
    frame.setTo(cv::Scalar::all(0));
    return;
  }
  // The pixels once, then what is filled so far doubled: a few copies even for a one-byte input.
  std::size_t filled = std::min(size, total);
  std::memcpy(frame.data, data, filled);
  while (filled < total) {
    const std::size_t n = std::min(filled, total - filled);
    std::memcpy(frame.data + filled, frame.data, n);
    filled += n;
  }
}

// Every value of a tensor lies in the model's input range (checked by OpenCV, which the
// coverage instrumentation leaves alone: a loop here would cost most of each run).
void expect_in_range(std::vector<float>& tensor, const ImageToTensorOptions& options, const char* what) {
  const cv::Mat values(1, static_cast<int>(tensor.size()), CV_32F, tensor.data());
  cv::Point at;
  if (!cv::checkRange(values, true, &at, options.range_min - 1e-5, options.range_max + 1e-5)) {
    std::fprintf(stderr, "%s input holds %g, outside [%g, %g]\n", what, tensor[at.x], options.range_min,
                 options.range_max);
    std::abort();
  }
}

}  // namespace

// One thread, as the pose landmarker sets it.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  cv::setNumThreads(0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static ImageToTensor detector_input(DETECTOR_INPUT);
  static ImageToTensor landmark_input(LANDMARK_INPUT);
  static std::vector<float> detector_tensor(DETECTOR_INPUT.width * DETECTOR_INPUT.height * 3);
  static std::vector<float> landmark_tensor(LANDMARK_INPUT.width * LANDMARK_INPUT.height * 3);

  Input in{data, size};
  int w = 1 + in.u16() % MAX_SIDE;
  int h = 1 + in.u16() % MAX_SIDE;
  if (static_cast<long>(w) * h > MAX_PIXELS) {
    if (w >= h) h = static_cast<int>(std::max(1L, MAX_PIXELS / w));
    else w = static_cast<int>(std::max(1L, MAX_PIXELS / h));
  }
  Detection detection;
  detection.keypoints[0] = {in.f32(0.5f), in.f32(0.6f)};
  detection.keypoints[1] = {in.f32(0.5f), in.f32(0.2f)};
  const Point aux_center{in.f32(0.5f), in.f32(0.5f)};
  const Point aux_scale{in.f32(0.5f), in.f32(0.1f)};
  cv::Mat frame(h, w, CV_8UC3);
  fill(frame, in.data, in.size);

  // The detector sees the whole frame, letterboxed.
  const PixelRect whole{w / 2.0f, h / 2.0f, static_cast<float>(w), static_cast<float>(h), 0.0f};
  const LetterboxPadding pad = detector_input.convert(frame, whole, detector_tensor.data());
  expect_in_range(detector_tensor, DETECTOR_INPUT, "detector");

  // The landmark model sees the crops from a detection and from tracked landmarks.
  const Detection in_image = remove_letterbox(detection, pad);
  const NormalizedRect regions[] = {
      roi_from_points(in_image.keypoints[0], in_image.keypoints[1], w, h),
      roi_from_points(aux_center, aux_scale, w, h),
  };
  for (const NormalizedRect& region : regions) {
    if (!usable_region(region)) continue;
    landmark_input.convert(frame, to_pixels(region, w, h), landmark_tensor.data());
    expect_in_range(landmark_tensor, LANDMARK_INPUT, "landmark");
  }
  return 0;
}
