/*
 * Turns two alignment points into the rotated region that is cropped for the landmark model, and
 * tests and compares such regions. roi_from_points chains the two steps: the first measures side
 * and angle, the second squares and enlarges. Nothing is kept between calls. Lengths are worked
 * out in pixels and stored as fractions of the image.
 */
#include "roi.h"

#include <algorithm>
#include <cmath>

namespace plumbline::engine {

float normalize_radians(float angle) {
  constexpr float two_pi = 2.0f * std::numbers::pi_v<float>;
  // Takes off whole turns: 3π/2 gives floor(1.25) = 1 and becomes -π/2, while π itself becomes -π.
  return angle - two_pi * std::floor((angle + std::numbers::pi_v<float>) / two_pi);
}

NormalizedRect rect_from_alignment_points(Point center, Point scale_point, int image_width, int image_height,
                                          const RoiOptions& o) {
  const float x0 = center.x * image_width, y0 = center.y * image_height;
  const float x1 = scale_point.x * image_width, y1 = scale_point.y * image_height;
  const float side = 2.0f * std::sqrt((x1 - x0) * (x1 - x0) + (y1 - y0) * (y1 - y0));
  NormalizedRect r;
  r.x_center = x0 / image_width;
  r.y_center = y0 / image_height;
  r.width = side / image_width;
  r.height = side / image_height;
  // Image y grows downwards, so it is negated for atan2. With the default target, a point straight
  // above the centre gives rotation 0, one to its right π/2.
  r.rotation = normalize_radians(o.target_angle - std::atan2(-(y1 - y0), x1 - x0));
  return r;
}

NormalizedRect transform_rect(NormalizedRect r, int image_width, int image_height, const RoiOptions& o) {
  if (o.square_long) {
    // Fractions of width and height are different units: 0.5 by 0.5 of 640x480 is 320x240 pixels,
    // and becomes 0.5 by 0.667.
    const float long_side = std::max(r.width * image_width, r.height * image_height);
    r.width = long_side / image_width;
    r.height = long_side / image_height;
  }
  r.width *= o.scale_x;
  r.height *= o.scale_y;
  return r;
}

NormalizedRect roi_from_points(Point center, Point scale_point, int image_width, int image_height,
                               const RoiOptions& o) {
  return transform_rect(rect_from_alignment_points(center, scale_point, image_width, image_height, o), image_width,
                        image_height, o);
}

// Coinciding alignment points give a side of 0, which is refused here.
bool usable_region(const NormalizedRect& r) {
  return std::isfinite(r.x_center) && std::isfinite(r.y_center) && std::isfinite(r.rotation) &&
         std::isfinite(r.width) && std::isfinite(r.height) && r.width > 0.0f && r.height > 0.0f;
}

float rect_iou(const NormalizedRect& a, const NormalizedRect& b) {
  const float ax0 = a.x_center - a.width / 2, ax1 = a.x_center + a.width / 2;
  const float ay0 = a.y_center - a.height / 2, ay1 = a.y_center + a.height / 2;
  const float bx0 = b.x_center - b.width / 2, bx1 = b.x_center + b.width / 2;
  const float by0 = b.y_center - b.height / 2, by1 = b.y_center + b.height / 2;
  const float iw = std::min(ax1, bx1) - std::max(ax0, bx0);
  const float ih = std::min(ay1, by1) - std::max(ay0, by0);
  // Tested before multiplying, since two negative overlaps would give a positive area.
  if (iw <= 0.0f || ih <= 0.0f) return 0.0f;
  const float inter = iw * ih;
  const float uni = a.width * a.height + b.width * b.height - inter;
  return uni > 0.0f ? inter / uni : 0.0f;
}

}  // namespace plumbline::engine
