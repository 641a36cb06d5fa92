#pragma once
// Turns the stream of readings into a debounced posture state, with session totals.
#include <mutex>
#include <optional>
#include <vector>

#include "clock.h"
#include "readings.h"
#include "settings.h"

namespace plumbline {

// Calibrates a baseline, judges each reading against it and switches state only after a run
// of bad (or good) readings has lasted its hold time. Settings are read at every update, so
// a slider change acts at once. Every operation and every read runs under one mutex, so the
// monitor may be called from any thread. Today all calls come from the main thread (the
// tray's Recalibrate runs in the GUI's event pump there too), so the lock is never contended.
class PostureMonitor {
 public:
  explicit PostureMonitor(const Settings& settings, Clock clock = monotonic_seconds);

  PostureState update(const std::optional<PostureReading>& reading);
  void recalibrate();

  PostureState state() const;
  double time_in_state() const;
  double total_good_seconds() const;
  double total_bad_seconds() const;

 private:
  void _set_state(PostureState state, double now);
  void _accumulate_totals(double now);
  void _finish_calibration(double now);
  bool _is_bad(const PostureReading& reading) const;

  const Settings& _settings;
  Clock _clock;
  mutable std::mutex _lock;

  PostureState _state = PostureState::CALIBRATING;
  double _calibration_start;
  double _state_entered_at;
  double _last_update;
  std::vector<PostureReading> _calibration_samples;
  std::optional<Baseline> _baseline;
  std::optional<double> _bad_since;
  std::optional<double> _good_since;
  double _total_good = 0.0;
  double _total_bad = 0.0;
};

}  // namespace plumbline
