// One thread updates the monitor at full speed while another recalibrates and reads it.
// Run under ThreadSanitizer: any access outside the lock is reported as a race.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "monitor.h"

namespace plumbline {
namespace {

TEST(MonitorThreads, UpdateAndRecalibrateFromTwoThreads) {
  Settings settings;
  settings.calibration_seconds = Number(0.0);
  settings.bad_posture_hold_seconds = Number(0.0);
  std::atomic<double> now{0.0};
  PostureMonitor monitor(settings, [&now] { return now.load(); });

  std::atomic<bool> done{false}, updating{false};
  std::thread tray([&] {
    // The two threads must overlap: a quick thread could otherwise finish before the first update.
    while (!updating) std::this_thread::yield();
    for (int i = 0; i < 2000; ++i) {
      monitor.recalibrate();
      (void)monitor.state();
      (void)monitor.time_in_state();
    }
    done = true;
  });
  int updates = 0;
  while (!done) {
    updating = true;
    now = now.load() + 0.01;
    monitor.update(PostureReading{10.0 + (updates % 50), 5.0});
    (void)monitor.total_good_seconds();
    (void)monitor.total_bad_seconds();
    ++updates;
  }
  tray.join();
  EXPECT_GT(updates, 0);
  EXPECT_LE(monitor.total_good_seconds() + monitor.total_bad_seconds(), now.load() + 1e-9);
}

}  // namespace
}  // namespace plumbline
