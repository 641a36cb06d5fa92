#pragma once
// The pose detector's raw outputs turned into detections: decoding against the anchors,
// weighted non-max suppression, and removal of the letterbox padding.
#include <vector>

#include "geometry.h"
#include "ssd_anchors.h"

namespace plumbline::engine {

struct DetectionDecodeOptions {
  int num_coords = 12;          // values per row of the box tensor
  int box_coord_offset = 0;     // x_center, y_center, width, height
  int keypoint_coord_offset = 4;
  int num_keypoints = 4;
  int values_per_keypoint = 2;
  float x_scale = 224.0f;
  float y_scale = 224.0f;
  float w_scale = 224.0f;
  float h_scale = 224.0f;
  float score_clipping_thresh = 100.0f;  // logits are clamped to +-this before the sigmoid
  float min_score_thresh = 0.5f;         // kept when the score is at least this
};

struct NonMaxSuppressionOptions {
  float min_suppression_threshold = 0.5f;  // IoU above which a box joins the top one
};

// Decodes rows of boxes (anchors.size() x num_coords) and one score logit per row.
// Coordinates are relative to the detector's input tensor.
std::vector<Detection> decode_detections(const float* boxes, const float* scores, const std::vector<Anchor>& anchors,
                                         const DetectionDecodeOptions& options = {});

// Intersection over union of two detections' boxes; 0 when they do not overlap.
float box_iou(const Detection& a, const Detection& b);

// Weighted NMS: each round takes the best remaining detection and replaces it and every
// remaining detection overlapping it by more than the threshold with their score-weighted
// mean (the score stays the best one's). The result is in descending score order.
std::vector<Detection> weighted_non_max_suppression(std::vector<Detection> detections,
                                                    const NonMaxSuppressionOptions& options = {});

// Maps a detection from letterboxed tensor coordinates to coordinates of the image.
Detection remove_letterbox(const Detection& detection, const LetterboxPadding& padding);

}  // namespace plumbline::engine
