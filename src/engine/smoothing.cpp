/*
 * Steadies landmarks by blending each new value with the previous filtered one. A one-euro filter
 * runs two low-pass filters: the first smooths the speed, which sets the weight the second gives
 * to the new value. Visibility uses a fixed weight instead. Filters are matched to landmarks by
 * index and carry state between calls, so landmark order must not change.
 */
#include "smoothing.h"

#include <cmath>
#include <numbers>

namespace plumbline::engine {

float LowPassFilter::apply(float value, float alpha) {
  // A NaN or infinity from a broken model would stay in the filter for the rest of the track.
  if (!std::isfinite(value)) return value;
  // With alpha 0.1, a stored 1.0 and a new 0.0 give 0.9.
  const float out = initialized_ ? alpha * value + (1.0f - alpha) * stored_ : value;
  initialized_ = true;
  // Kept beside the output because the one-euro filter measures speed between unfiltered values.
  raw_ = value;
  stored_ = out;
  return out;
}

OneEuroFilter::OneEuroFilter(const OneEuroOptions& options) : options_(options), frequency_(options.frequency) {}

void OneEuroFilter::reset() {
  frequency_ = options_.frequency;
  last_time_ns_ = 0;
  started_ = false;
  x_.reset();
  dx_.reset();
}

double OneEuroFilter::alpha(double cutoff) const {
  const double te = 1.0 / frequency_;
  const double tau = 1.0 / (2.0 * std::numbers::pi * cutoff);
  // A higher cutoff gives the new value more weight: at 30 Hz, cutoff 1 gives about 0.17 and
  // cutoff 0.05 about 0.01.
  return 1.0 / (1.0 + tau / te);
}

double OneEuroFilter::apply(std::int64_t t_ns, double value_scale, double value) {
  // The first value after a reset is always taken (even at time 0); the rate stays at its
  // default until two timestamps, neither of them 0, are known.
  if (started_) {
    // Returns before any state changes, which also keeps the interval below positive.
    if (last_time_ns_ >= t_ns) return value;
    // Timestamps 40 ms apart give 25 Hz.
    if (last_time_ns_ != 0 && t_ns != 0) frequency_ = 1.0 / ((t_ns - last_time_ns_) * 1e-9);
  }
  started_ = true;
  last_time_ns_ = t_ns;
  // Must come before x_.apply, which overwrites the last raw value.
  const double speed = x_.has_last_raw() ? (value - x_.last_raw()) * value_scale * frequency_ : 0.0;
  const double smoothed_speed = dx_.apply(static_cast<float>(speed), static_cast<float>(alpha(options_.derivate_cutoff)));
  const double cutoff = options_.min_cutoff + options_.beta * std::fabs(smoothed_speed);
  return x_.apply(static_cast<float>(value), static_cast<float>(alpha(cutoff)));
}

void LandmarksSmoother::apply(std::vector<Landmark>& landmarks, std::int64_t timestamp_us, const NormalizedRect& roi,
                              int image_width, int image_height) {
  const double object_scale = (roi.width * image_width + roi.height * image_height) / 2.0;
  // Written as a negation so that a NaN scale also returns here, leaving the filters as they were.
  if (!(object_scale >= options_.min_allowed_object_scale)) return;
  const double value_scale = 1.0 / object_scale;
  // After reset() the list is empty, so this also starts each new run with fresh filters.
  if (filters_.size() != landmarks.size() * 3) filters_.assign(landmarks.size() * 3, OneEuroFilter(options_));
  const std::int64_t t_ns = timestamp_us * 1000;
  for (size_t i = 0; i < landmarks.size(); ++i) {
    Landmark& lm = landmarks[i];
    const double x = filters_[3 * i].apply(t_ns, value_scale, static_cast<double>(lm.x) * image_width);
    const double y = filters_[3 * i + 1].apply(t_ns, value_scale, static_cast<double>(lm.y) * image_height);
    // z is in units of the image width, so it is scaled by width, not height.
    const double z = filters_[3 * i + 2].apply(t_ns, value_scale, static_cast<double>(lm.z) * image_width);
    lm.x = static_cast<float>(x / image_width);
    lm.y = static_cast<float>(y / image_height);
    lm.z = static_cast<float>(z / image_width);
  }
}

void VisibilitySmoother::apply(std::vector<Landmark>& landmarks) {
  if (filters_.size() != landmarks.size()) filters_.assign(landmarks.size(), LowPassFilter());
  for (size_t i = 0; i < landmarks.size(); ++i)
    landmarks[i].visibility = filters_[i].apply(landmarks[i].visibility, options_.alpha);
}

}  // namespace plumbline::engine
