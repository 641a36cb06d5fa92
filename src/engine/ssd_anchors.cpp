/*
 * Turns the stride and scale options into one flat list of anchors. Each run of neighbouring
 * layers with the same stride first gathers its shapes, then lays a single grid whose cells repeat
 * all of them. Centres come out as fractions of that grid.
 */
#include "ssd_anchors.h"

#include <cmath>
#include <stdexcept>

namespace plumbline::engine {
namespace {

float layer_scale(const SsdAnchorOptions& o, int layer) {
  // A single layer takes the midpoint, since the interpolation below would divide by zero.
  if (o.num_layers == 1) return (o.min_scale + o.max_scale) * 0.5f;
  return o.min_scale + (o.max_scale - o.min_scale) * layer / (o.num_layers - 1.0f);
}

}  // namespace

std::vector<Anchor> generate_ssd_anchors(const SsdAnchorOptions& o) {
  if (o.num_layers <= 0 || static_cast<int>(o.strides.size()) != o.num_layers)
    throw std::invalid_argument("ssd anchors: need one stride per layer");
  std::vector<Anchor> anchors;
  int layer = 0;
  while (layer < o.num_layers) {
    // Shapes (width, height) of the anchors in each cell of this group of layers.
    std::vector<std::pair<float, float>> shapes;
    // With the default strides 8, 16, 32, 32, 32 the last three layers merge into 6 shapes a cell:
    // 28 x 28 x 2 + 14 x 14 x 2 + 7 x 7 x 6 = 2254 anchors.
    int last = layer;
    while (last < o.num_layers && o.strides[last] == o.strides[layer]) {
      const float scale = layer_scale(o, last);
      const float next = last == o.num_layers - 1 ? 1.0f : layer_scale(o, last + 1);
      for (float ratio : o.aspect_ratios) {
        const float r = std::sqrt(ratio);
        shapes.emplace_back(scale * r, scale / r);
      }
      if (o.interpolated_scale_aspect_ratio > 0.0f) {
        const float s = std::sqrt(scale * next);
        const float r = std::sqrt(o.interpolated_scale_aspect_ratio);
        shapes.emplace_back(s * r, s / r);
      }
      ++last;
    }
    const int stride = o.strides[layer];
    const int fm_h = static_cast<int>(std::ceil(static_cast<float>(o.input_height) / stride));
    const int fm_w = static_cast<int>(std::ceil(static_cast<float>(o.input_width) / stride));
    for (int y = 0; y < fm_h; ++y) {
      for (int x = 0; x < fm_w; ++x) {
        for (const auto& [w, h] : shapes) {
          Anchor a;
          a.x_center = (x + o.anchor_offset_x) / fm_w;
          a.y_center = (y + o.anchor_offset_y) / fm_h;
          // A fixed size discards the shape's values, yet each shape still adds its own anchor.
          a.width = o.fixed_anchor_size ? 1.0f : w;
          a.height = o.fixed_anchor_size ? 1.0f : h;
          anchors.push_back(a);
        }
      }
    }
    layer = last;
  }
  return anchors;
}

}  // namespace plumbline::engine
