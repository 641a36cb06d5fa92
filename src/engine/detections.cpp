/*
 * Turns the detector's flat float arrays into Detection records and cleans them up without keeping
 * state between calls. Decoding drops weak candidates and converts centre-and-size boxes to a
 * corner and size, the form box_iou and the merging work on. Merging takes its list by value and
 * consumes it round by round. The last step shifts and stretches one detection at a time from
 * tensor fractions to image fractions.
 */
#include "detections.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace plumbline::engine {

std::vector<Detection> decode_detections(const float* boxes, const float* scores, const std::vector<Anchor>& anchors,
                                         const DetectionDecodeOptions& o) {
  // Detection holds four keypoints, so a larger count would write past the array. The second test
  // keeps keypoint reads inside the row: the defaults give 4 + 4 * 2 = 12, which just fits.
  if (o.num_keypoints > 4 || o.keypoint_coord_offset + o.num_keypoints * o.values_per_keypoint > o.num_coords)
    throw std::invalid_argument("detection decoding: keypoints do not fit the box row");
  std::vector<Detection> out;
  for (size_t i = 0; i < anchors.size(); ++i) {
    const float logit = std::clamp(scores[i], -o.score_clipping_thresh, o.score_clipping_thresh);
    const float score = 1.0f / (1.0f + std::exp(-logit));
    // Written as a negation so that a NaN score is dropped too. A logit of 0 gives 0.5 and passes
    // the default threshold.
    if (!(score >= o.min_score_thresh)) continue;

    const float* row = boxes + i * o.num_coords;
    const Anchor& a = anchors[i];
    const float* box = row + o.box_coord_offset;
    // Offsets are measured in anchor sizes from the anchor's centre: 22.4 / 224 * 1.0 + 0.5 = 0.6
    // for an anchor of width 1 centred at 0.5.
    const float xc = box[0] / o.x_scale * a.width + a.x_center;
    const float yc = box[1] / o.y_scale * a.height + a.y_center;
    const float w = box[2] / o.w_scale * a.width;
    const float h = box[3] / o.h_scale * a.height;
    if (!(w >= 0.0f) || !(h >= 0.0f)) continue;  // negative or NaN

    Detection d;
    d.xmin = xc - w / 2.0f;
    d.ymin = yc - h / 2.0f;
    d.width = w;
    d.height = h;
    d.score = score;
    for (int k = 0; k < o.num_keypoints; ++k) {
      const float* kp = row + o.keypoint_coord_offset + k * o.values_per_keypoint;
      d.keypoints[k] = {kp[0] / o.x_scale * a.width + a.x_center, kp[1] / o.y_scale * a.height + a.y_center};
    }
    out.push_back(d);
  }
  return out;
}

float box_iou(const Detection& a, const Detection& b) {
  const float ix0 = std::max(a.xmin, b.xmin);
  const float iy0 = std::max(a.ymin, b.ymin);
  const float ix1 = std::min(a.xmin + a.width, b.xmin + b.width);
  const float iy1 = std::min(a.ymin + a.height, b.ymin + b.height);
  if (ix1 < ix0 || iy1 < iy0) return 0.0f;
  const float inter = (ix1 - ix0) * (iy1 - iy0);
  const float uni = a.width * a.height + b.width * b.height - inter;
  // Two boxes without area have a zero union, and the test avoids 0 / 0.
  return uni > 0.0f ? inter / uni : 0.0f;
}

std::vector<Detection> weighted_non_max_suppression(std::vector<Detection> remaining,
                                                    const NonMaxSuppressionOptions& o) {
  // Later rounds rely on this order: rest is filled in sequence, so the front stays the best one
  // left. Equal scores keep their input order.
  std::stable_sort(remaining.begin(), remaining.end(),
                   [](const Detection& a, const Detection& b) { return a.score > b.score; });
  std::vector<Detection> out;
  std::vector<Detection> rest;
  while (!remaining.empty()) {
    const Detection top = remaining.front();
    double total = top.score;
    double x0 = top.xmin * top.score, y0 = top.ymin * top.score;
    double x1 = (top.xmin + top.width) * top.score, y1 = (top.ymin + top.height) * top.score;
    std::array<double, 8> kp{};
    for (int k = 0; k < 4; ++k) {
      kp[2 * k] = top.keypoints[k].x * top.score;
      kp[2 * k + 1] = top.keypoints[k].y * top.score;
    }
    rest.clear();
    // The top one always counts, even with an empty box, so every round makes progress.
    for (size_t i = 1; i < remaining.size(); ++i) {
      const Detection& d = remaining[i];
      // Overlap is measured against the top box, not the running mean, so a box overlapping only
      // an absorbed one waits for a later round.
      if (box_iou(d, top) > o.min_suppression_threshold) {
        total += d.score;
        x0 += d.xmin * d.score;
        y0 += d.ymin * d.score;
        x1 += (d.xmin + d.width) * d.score;
        y1 += (d.ymin + d.height) * d.score;
        for (int k = 0; k < 4; ++k) {
          kp[2 * k] += d.keypoints[k].x * d.score;
          kp[2 * k + 1] += d.keypoints[k].y * d.score;
        }
      } else {
        rest.push_back(d);
      }
    }
    Detection merged = top;
    // Scores of 0.8 and 0.6 with xmin 0.10 and 0.17 give 0.182 / 1.4 = 0.13. With a zero total the
    // top one is kept unchanged.
    if (total > 0.0) {
      merged.xmin = static_cast<float>(x0 / total);
      merged.ymin = static_cast<float>(y0 / total);
      merged.width = static_cast<float>(x1 / total) - merged.xmin;
      merged.height = static_cast<float>(y1 / total) - merged.ymin;
      for (int k = 0; k < 4; ++k)
        merged.keypoints[k] = {static_cast<float>(kp[2 * k] / total), static_cast<float>(kp[2 * k + 1] / total)};
    }
    out.push_back(merged);
    remaining.swap(rest);
  }
  return out;
}

Detection remove_letterbox(const Detection& d, const LetterboxPadding& p) {
  // The share of the tensor the image fills; opposite paddings must add up to less than 1. With
  // 0.125 above and below, sy is 0.75, so y 0.125 maps to 0 and a height of 0.375 to 0.5.
  const float sx = 1.0f - p.left - p.right;
  const float sy = 1.0f - p.top - p.bottom;
  Detection out = d;
  out.xmin = (d.xmin - p.left) / sx;
  out.ymin = (d.ymin - p.top) / sy;
  out.width = d.width / sx;
  out.height = d.height / sy;
  for (size_t k = 0; k < d.keypoints.size(); ++k)
    out.keypoints[k] = {(d.keypoints[k].x - p.left) / sx, (d.keypoints[k].y - p.top) / sy};
  return out;
}

}  // namespace plumbline::engine
