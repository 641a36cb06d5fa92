#pragma once
// The SSD anchor grid of the pose detector: one anchor per output row of the model.
#include <vector>

namespace plumbline::engine {

struct SsdAnchorOptions {
  int input_width = 224;
  int input_height = 224;
  int num_layers = 5;
  float min_scale = 0.1484375f;
  float max_scale = 0.75f;
  float anchor_offset_x = 0.5f;
  float anchor_offset_y = 0.5f;
  std::vector<int> strides = {8, 16, 32, 32, 32};
  std::vector<float> aspect_ratios = {1.0f};
  float interpolated_scale_aspect_ratio = 1.0f;
  bool fixed_anchor_size = true;  // every anchor 1 x 1
};

struct Anchor {
  float x_center = 0.0f;
  float y_center = 0.0f;
  float width = 0.0f;
  float height = 0.0f;
};

// Anchors in the model's row order: layers sharing a stride form one grid, whose cells are
// visited row by row, with the cell's anchors innermost.
std::vector<Anchor> generate_ssd_anchors(const SsdAnchorOptions& options = {});

}  // namespace plumbline::engine
