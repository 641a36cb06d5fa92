/*
 * Fills a caller's vector of landmarks and then adjusts it in place. Refinement multiplies x and y
 * by the heatmap's size, so it needs crop fractions and has to run before projection, which
 * overwrites them with image coordinates.
 */
#include "landmarks.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace plumbline::engine {

void decode_landmarks(const float* raw, std::vector<Landmark>& out, const LandmarkDecodeOptions& o) {
  if (o.values_per_landmark < 5) throw std::invalid_argument("landmark decoding: need 5 values per landmark");
  out.resize(o.num_landmarks);
  for (int i = 0; i < o.num_landmarks; ++i) {
    const float* v = raw + i * o.values_per_landmark;
    out[i] = {v[0] / o.input_width, v[1] / o.input_height, v[2] / o.input_width / o.normalize_z, sigmoid(v[3]),
              sigmoid(v[4])};
  }
}

void refine_from_heatmap(std::vector<Landmark>& landmarks, const float* heatmap, int rows, int cols, int channels,
                         const HeatmapRefineOptions& o) {
  if (channels != static_cast<int>(landmarks.size()))
    throw std::invalid_argument("heatmap refinement: one heatmap channel per landmark expected");
  // A kernel of 7 reaches 3 cells to each side. Near a border the window is cut, not shifted:
  // column 62 of 64 covers 59 to 63.
  const int reach = (o.kernel_size - 1) / 2;
  for (int i = 0; i < channels; ++i) {
    Landmark& lm = landmarks[i];
    // Converting a NaN or infinite value to int is undefined, so such a landmark is left as it is.
    if (!std::isfinite(lm.x) || !std::isfinite(lm.y)) continue;
    // Truncation toward zero, so points just left of or above the crop still land in cell 0.
    const float fx = lm.x * cols, fy = lm.y * rows;
    if (fx <= -1.0f || fy <= -1.0f || fx >= cols || fy >= rows) continue;
    const int col = static_cast<int>(fx), row = static_cast<int>(fy);
    const int c0 = std::max(0, col - reach), c1 = std::min(cols, col + reach + 1);
    const int r0 = std::max(0, row - reach), r1 = std::min(rows, row + reach + 1);
    float sum = 0.0f, best = 0.0f, wcol = 0.0f, wrow = 0.0f;
    for (int r = r0; r < r1; ++r) {
      for (int c = c0; c < c1; ++c) {
        // Channels are interleaved: all landmarks' values for one cell lie side by side.
        const float conf = sigmoid(heatmap[(r * cols + c) * channels + i]);
        sum += conf;
        best = std::max(best, conf);
        wcol += c * conf;
        wrow += r * conf;
      }
    }
    // A positive sum also guards the division. Only x and y move; z, visibility and presence stay
    // as decoded.
    if (best >= o.min_confidence_to_refine && sum > 0.0f) {
      lm.x = wcol / cols / sum;
      lm.y = wrow / rows / sum;
    }
  }
}

void project_landmarks(std::vector<Landmark>& landmarks, const NormalizedRect& roi) {
  const float c = std::cos(roi.rotation), s = std::sin(roi.rotation);
  for (Landmark& lm : landmarks) {
    const float dx = lm.x - 0.5f, dy = lm.y - 0.5f;
    // Rotation is about the crop's centre and comes before scaling, which suits a region that is
    // square in pixels. At a quarter turn, crop point (1, 0.5) lands half the region's height
    // below its centre.
    lm.x = (c * dx - s * dy) * roi.width + roi.x_center;
    lm.y = (s * dx + c * dy) * roi.height + roi.y_center;
    lm.z = lm.z * roi.width;
  }
}

}  // namespace plumbline::engine
