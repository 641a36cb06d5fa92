#pragma once
// Following a pose from frame to frame in video mode: the region found from one frame's
// landmarks is the next frame's crop, and the detector runs only when no region is held.
#include <optional>
#include <vector>

#include "geometry.h"

namespace plumbline::engine {

struct TrackingOptions {
  int num_poses = 1;
  float min_tracking_confidence = 0.5f;  // IoU above which a newer region replaces an older one
};

// Joins lists of regions in order: each region removes those already taken that overlap it by
// more than the threshold, then is appended.
std::vector<NormalizedRect> associate_regions(const std::vector<NormalizedRect>& first,
                                              const std::vector<NormalizedRect>& second, float threshold);

class PoseTracker {
 public:
  explicit PoseTracker(const TrackingOptions& options = {}) : options_(options) {}

  // True when too few regions are held from the previous frame.
  bool needs_detection() const { return static_cast<int>(tracked_.size()) < options_.num_poses; }

  // This frame's crop regions: the held ones, then the detector's, at most num_poses.
  std::vector<NormalizedRect> regions(const std::vector<NormalizedRect>& detected) const;

  // The regions for the next frame, from the poses this frame produced (none loses the track).
  void update(std::vector<NormalizedRect> next) { tracked_ = std::move(next); }
  void reset() { tracked_.clear(); }

 private:
  TrackingOptions options_;
  std::vector<NormalizedRect> tracked_;
};

}  // namespace plumbline::engine
