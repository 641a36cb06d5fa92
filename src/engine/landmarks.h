#pragma once
// The landmark model's outputs turned into landmarks: decoding in crop coordinates,
// refinement from the heatmap, and projection from the crop back onto the image.
#include <cmath>
#include <vector>

#include "geometry.h"

namespace plumbline::engine {

struct LandmarkDecodeOptions {
  int num_landmarks = 39;  // 33 pose landmarks, 2 auxiliary, 4 unused
  int values_per_landmark = 5;
  float input_width = 256.0f;
  float input_height = 256.0f;
  float normalize_z = 1.0f;
};

struct HeatmapRefineOptions {
  int kernel_size = 7;
  float min_confidence_to_refine = 0.5f;
};

inline float sigmoid(float x) { return 1.0f / (1.0f + std::exp(-x)); }

// x, y as fractions of the crop; visibility and presence through a sigmoid.
void decode_landmarks(const float* raw, std::vector<Landmark>& out, const LandmarkDecodeOptions& options = {});

// Moves each landmark to the confidence-weighted centre of the heatmap cells around it,
// when the window's best cell is confident enough. heatmap: rows x cols x channels, logits,
// one channel per landmark.
void refine_from_heatmap(std::vector<Landmark>& landmarks, const float* heatmap, int rows, int cols, int channels,
                         const HeatmapRefineOptions& options = {});

// From crop coordinates to image coordinates through the crop's region.
void project_landmarks(std::vector<Landmark>& landmarks, const NormalizedRect& roi);

}  // namespace plumbline::engine
