/*
 * Merges lists of regions so that a later one displaces those it overlaps. The tracker feeds in
 * the held regions before the detected ones, then cuts the result to the pose limit.
 */
#include "tracking.h"

#include <algorithm>

#include "roi.h"

namespace plumbline::engine {

std::vector<NormalizedRect> associate_regions(const std::vector<NormalizedRect>& first,
                                              const std::vector<NormalizedRect>& second, float threshold) {
  std::vector<NormalizedRect> out;
  for (const auto* list : {&first, &second}) {
    for (const NormalizedRect& r : *list) {
      // The comparison is strict: at a threshold of 0.5, two regions with an IoU of exactly 0.5
      // both stay.
      std::erase_if(out, [&](const NormalizedRect& kept) { return rect_iou(kept, r) > threshold; });
      out.push_back(r);
    }
  }
  return out;
}

std::vector<NormalizedRect> PoseTracker::regions(const std::vector<NormalizedRect>& detected) const {
  auto out = associate_regions(tracked_, detected, options_.min_tracking_confidence);
  // Drops from the end, so the latest detections go first.
  if (static_cast<int>(out.size()) > options_.num_poses) out.resize(options_.num_poses);
  return out;
}

}  // namespace plumbline::engine
