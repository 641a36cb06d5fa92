#pragma once
// Smoothing of landmarks from frame to frame in video mode: a low-pass filter on each
// visibility, then a one-euro filter on each coordinate.
#include <cstdint>
#include <vector>

#include "geometry.h"

namespace plumbline::engine {

struct OneEuroOptions {
  double min_cutoff = 0.05;
  double beta = 80.0;
  double derivate_cutoff = 1.0;
  double frequency = 30.0;                 // assumed until two timestamps are known
  double min_allowed_object_scale = 1e-6;  // below this the landmarks pass unfiltered
};

struct VisibilitySmoothingOptions {
  float alpha = 0.1f;  // weight of the newest value
};

// Exponential smoothing; the first value passes through, and one that is not finite passes
// without changing the filter.
class LowPassFilter {
 public:
  float apply(float value, float alpha);
  bool has_last_raw() const { return initialized_; }
  float last_raw() const { return raw_; }
  void reset() { initialized_ = false; }

 private:
  bool initialized_ = false;
  float raw_ = 0.0f;
  float stored_ = 0.0f;
};

// One-euro filter: a low-pass whose cutoff rises with the speed of the value, so slow
// motion is steadied and fast motion follows with little lag.
class OneEuroFilter {
 public:
  explicit OneEuroFilter(const OneEuroOptions& options = {});
  // A timestamp that does not increase returns the value as it is.
  // timestamp_ns: nanoseconds; value_scale: multiplies the speed before it sets the cutoff.
  double apply(std::int64_t timestamp_ns, double value_scale, double value);
  void reset();

 private:
  double alpha(double cutoff) const;

  OneEuroOptions options_;
  double frequency_;
  bool started_ = false;
  std::int64_t last_time_ns_ = 0;
  LowPassFilter x_;
  LowPassFilter dx_;
};

// One-euro on x, y, z of every landmark, in pixels, with speeds measured relative to the
// region's size so that near and far bodies are smoothed alike.
class LandmarksSmoother {
 public:
  explicit LandmarksSmoother(const OneEuroOptions& options = {}) : options_(options) {}
  void apply(std::vector<Landmark>& landmarks, std::int64_t timestamp_us, const NormalizedRect& roi,
             int image_width, int image_height);
  void reset() { filters_.clear(); }

 private:
  OneEuroOptions options_;
  std::vector<OneEuroFilter> filters_;  // three per landmark
};

class VisibilitySmoother {
 public:
  explicit VisibilitySmoother(const VisibilitySmoothingOptions& options = {}) : options_(options) {}
  void apply(std::vector<Landmark>& landmarks);
  void reset() { filters_.clear(); }

 private:
  VisibilitySmoothingOptions options_;
  std::vector<LowPassFilter> filters_;
};

}  // namespace plumbline::engine
