#pragma once
// Plain records passed between the stages of the pose-landmarker pipeline.
#include <array>

namespace plumbline::engine {

// A rotated rectangle in coordinates normalised to the image (x by width, y by height).
// rotation is in radians, clockwise on screen (y points down).
struct NormalizedRect {
  float x_center = 0.5f;
  float y_center = 0.5f;
  float width = 1.0f;
  float height = 1.0f;
  float rotation = 0.0f;
};

struct Point {
  float x = 0.0f;
  float y = 0.0f;
};

// One landmark; x, y normalised to the image (or crop), z in units of the width.
struct Landmark {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  float visibility = 0.0f;
  float presence = 0.0f;
};

// One detector output: the face box and its four alignment keypoints, normalised.
struct Detection {
  float xmin = 0.0f;
  float ymin = 0.0f;
  float width = 0.0f;
  float height = 0.0f;
  float score = 0.0f;
  std::array<Point, 4> keypoints{};
};

// Fractions of the tensor filled by letterbox padding, per side.
struct LetterboxPadding {
  float left = 0.0f;
  float top = 0.0f;
  float right = 0.0f;
  float bottom = 0.0f;
};

}  // namespace plumbline::engine
