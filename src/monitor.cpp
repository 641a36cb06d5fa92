/*
 * Averages the first readings into a baseline, then moves between good and bad as later readings
 * are judged against it. Each update books the elapsed time, then either collects a calibration
 * sample or extends a run of bad or good readings. The public operations take the lock and the
 * private helpers rely on it being held; the mutex is not recursive.
 */
#include "monitor.h"

namespace plumbline {

// Settings are kept by reference, so they must outlive the monitor.
PostureMonitor::PostureMonitor(const Settings& settings, Clock clock)
    : _settings(settings), _clock(std::move(clock)) {
  const double now = _clock();
  _calibration_start = now;
  _state_entered_at = now;
  _last_update = now;
}

PostureState PostureMonitor::update(const std::optional<PostureReading>& reading) {
  std::lock_guard guard(_lock);
  const double now = _clock();
  // Runs before any state change, so the time since the last update counts for the state held
  // during it.
  _accumulate_totals(now);

  if (_state == PostureState::CALIBRATING) {
    if (reading) _calibration_samples.push_back(*reading);
    const double elapsed = now - _calibration_start;
    // Without a single sample calibration goes on past its time, which also keeps the mean from
    // dividing by zero.
    if (elapsed >= _settings.calibration_seconds && !_calibration_samples.empty()) {
      _finish_calibration(now);
    }
    return _state;  // the finishing update judges nothing
  }

  // A missing reading leaves a run's start alone: bad at 10 s, nothing until bad again at 14 s,
  // fulfils a 4 s hold.
  if (!reading || !_baseline) return _state;

  if (_is_bad(*reading)) {
    _good_since.reset();
    if (!_bad_since) _bad_since = now;
    if (_state == PostureState::GOOD && now - *_bad_since >= _settings.bad_posture_hold_seconds) {
      _set_state(PostureState::BAD, now);
    }
  } else {
    _bad_since.reset();
    if (!_good_since) _good_since = now;
    if (_state == PostureState::BAD && now - *_good_since >= _settings.good_posture_hold_seconds) {
      _set_state(PostureState::GOOD, now);
    }
  }
  return _state;
}

void PostureMonitor::recalibrate() {
  std::lock_guard guard(_lock);
  const double now = _clock();
  // Time since the last update enters neither total, as the next update finds CALIBRATING.
  _set_state(PostureState::CALIBRATING, now);
  _calibration_start = now;
  _calibration_samples.clear();
  _baseline.reset();
  _bad_since.reset();
  _good_since.reset();
}

PostureState PostureMonitor::state() const {
  std::lock_guard guard(_lock);
  return _state;
}

double PostureMonitor::time_in_state() const {
  std::lock_guard guard(_lock);
  return _clock() - _state_entered_at;
}

double PostureMonitor::total_good_seconds() const {
  std::lock_guard guard(_lock);
  return _total_good;
}

double PostureMonitor::total_bad_seconds() const {
  std::lock_guard guard(_lock);
  return _total_bad;
}

void PostureMonitor::_set_state(PostureState state, double now) {
  _state = state;
  _state_entered_at = now;
}

void PostureMonitor::_accumulate_totals(double now) {
  const double dt = now - _last_update;
  _last_update = now;
  if (_state == PostureState::GOOD) _total_good += dt;
  if (_state == PostureState::BAD) _total_bad += dt;
}

void PostureMonitor::_finish_calibration(double now) {
  double neck = 0.0;
  double tilt = 0.0;
  for (const auto& sample : _calibration_samples) {
    neck += sample.neck_angle;
    tilt += sample.shoulder_tilt;
  }
  const auto n = static_cast<double>(_calibration_samples.size());
  _baseline = Baseline{neck / n, tilt / n};
  _set_state(PostureState::GOOD, now);
}

bool PostureMonitor::_is_bad(const PostureReading& reading) const {
  const double threshold = _settings.deviation_threshold_degrees;
  // The difference is signed: with baseline 10 and threshold 8, 18 is bad but 2 is not.
  return reading.neck_angle - _baseline->neck_angle >= threshold ||
         reading.shoulder_tilt - _baseline->shoulder_tilt >= threshold;
}

}  // namespace plumbline
