#pragma once
// Regions of interest for the landmark model: a square, rotated so that the body stands
// upright in the crop, from two alignment points (a detection's keypoints or the previous
// frame's auxiliary landmarks).
#include <numbers>

#include "geometry.h"

namespace plumbline::engine {

struct RoiOptions {
  float target_angle = std::numbers::pi_v<float> / 2.0f;  // direction the second point should lie in
  float scale_x = 1.25f;
  float scale_y = 1.25f;
  bool square_long = true;  // make the region square on its longer side (in pixels)
};

// Wraps an angle into [-pi, pi).
float normalize_radians(float angle);

// The region centred on center whose side is twice the pixel distance to scale_point, turned
// so that scale_point lies in the target direction. Points are normalised to the image.
NormalizedRect rect_from_alignment_points(Point center, Point scale_point, int image_width, int image_height,
                                          const RoiOptions& options = {});

// Squares and enlarges a region as the options say; the centre and rotation stay.
NormalizedRect transform_rect(NormalizedRect rect, int image_width, int image_height, const RoiOptions& options = {});

// Both steps: the landmark model's region from two alignment points.
NormalizedRect roi_from_points(Point center, Point scale_point, int image_width, int image_height,
                               const RoiOptions& options = {});

// Whether a region can be cropped: finite, with a positive size.
bool usable_region(const NormalizedRect& rect);

// Intersection over union of the regions' axis-aligned boxes (rotation ignored).
float rect_iou(const NormalizedRect& a, const NormalizedRect& b);

}  // namespace plumbline::engine
