#include "monitor.h"

#include <gtest/gtest.h>

#include <optional>

namespace plumbline {
namespace {

using S = PostureState;
constexpr std::optional<PostureReading> NONE = std::nullopt;

PostureReading R(double neck, double tilt = 0.0) { return {neck, tilt}; }

// A monitor on a clock the test moves by hand; default settings unless changed.
class MonitorTest : public ::testing::Test {
 protected:
  double now = 100.0;
  Settings settings;
  PostureMonitor monitor{settings, [this] { return now; }};

  S at(double t, const std::optional<PostureReading>& reading) {
    now = t;
    return monitor.update(reading);
  }

  // Calibrates on readings of 10° neck, 5° tilt, ending in GOOD at 103.
  void calibrate() {
    at(101, R(10, 5));
    ASSERT_EQ(at(103, R(10, 5)), S::GOOD);
  }
};

TEST_F(MonitorTest, StartsCalibratingWithEmptyTotals) {
  EXPECT_EQ(monitor.state(), S::CALIBRATING);
  now = 101.5;
  EXPECT_DOUBLE_EQ(monitor.time_in_state(), 1.5);
  EXPECT_EQ(monitor.total_good_seconds(), 0.0);
  EXPECT_EQ(monitor.total_bad_seconds(), 0.0);
}

TEST_F(MonitorTest, CalibrationWithoutReadingsWaitsForTheFirstReading) {
  for (double t = 100.5; t < 110; t += 0.5) EXPECT_EQ(at(t, NONE), S::CALIBRATING);
  EXPECT_DOUBLE_EQ(monitor.time_in_state(), 9.5);
  EXPECT_EQ(monitor.total_good_seconds() + monitor.total_bad_seconds(), 0.0);

  EXPECT_EQ(at(110, R(20, 5)), S::GOOD);  // baseline from this one reading
  EXPECT_EQ(monitor.time_in_state(), 0.0);
  EXPECT_EQ(at(111, R(34.9, 5)), S::GOOD);
  at(112, R(35, 5));  // exactly the threshold above: bad, the run starts
  EXPECT_EQ(at(116, R(35, 5)), S::BAD);
}

TEST_F(MonitorTest, CalibrationEndsOnTimeWithTheReadingsCollectedSoFar) {
  at(100.5, R(10, 0));
  at(101, R(20, 0));
  at(102, NONE);
  EXPECT_EQ(at(103, NONE), S::GOOD);  // baseline neck 15
  at(104, R(30, 0));                   // 15 above: bad run starts
  EXPECT_EQ(at(108, R(30, 0)), S::BAD);
}

TEST_F(MonitorTest, FinishingUpdateJoinsTheBaselineAndJudgesNothing) {
  at(101, R(10, 0));
  EXPECT_EQ(at(103, R(40, 0)), S::GOOD);  // baseline (10 + 40) / 2 = 25
  at(104, R(40, 0));                       // 15 above: the bad run starts only now
  EXPECT_EQ(at(107.9, R(40, 0)), S::GOOD);
  EXPECT_EQ(at(108, R(40, 0)), S::BAD);
}

TEST_F(MonitorTest, JudgesEachAngleOneSidedAgainstTheThreshold) {
  struct Case {
    PostureReading reading;
    bool bad;
  };
  const Case cases[] = {
      {R(25, 5), true},       {R(10, 20), true},    {R(24.999, 19.999), false},
      {R(-30, -35), false},   {R(10, 5), false},    {R(100, -100), true},
  };
  for (const auto& c : cases) {
    settings = Settings();
    settings.bad_posture_hold_seconds = Number(0.0);
    monitor.recalibrate();
    at(now + 1, R(10, 5));
    at(now + 3, R(10, 5));
    EXPECT_EQ(at(now + 1, c.reading), c.bad ? S::BAD : S::GOOD)
        << c.reading.neck_angle << ", " << c.reading.shoulder_tilt;
  }
}

TEST_F(MonitorTest, BadRunMustLastTheHoldAndAGoodReadingRestartsIt) {
  calibrate();
  at(104, R(30, 5));
  at(107, R(30, 5));
  at(107.5, R(10, 5));  // one good reading breaks the run
  at(108, R(30, 5));    // a new run from 108
  EXPECT_EQ(at(111.9, R(30, 5)), S::GOOD);
  EXPECT_EQ(at(112, R(30, 5)), S::BAD);
  EXPECT_EQ(monitor.time_in_state(), 0.0);
}

TEST_F(MonitorTest, GoodRunMustLastTheHoldToClearBad) {
  calibrate();
  at(104, R(30, 5));
  ASSERT_EQ(at(108, R(30, 5)), S::BAD);
  at(109, R(10, 5));
  at(110, R(30, 5));  // breaks the good run
  at(110.5, R(10, 5));
  EXPECT_EQ(at(112.4, R(10, 5)), S::BAD);
  EXPECT_EQ(at(112.5, R(10, 5)), S::GOOD);
}

TEST_F(MonitorTest, SamplesWithoutReadingsNeitherBreakNorStartRuns) {
  calibrate();
  at(104, R(30, 5));
  for (double t = 104.5; t < 114; t += 0.5) EXPECT_EQ(at(t, NONE), S::GOOD);
  EXPECT_EQ(at(114, R(30, 5)), S::BAD);  // held since 104
  for (double t = 114.5; t < 120; t += 0.5) EXPECT_EQ(at(t, NONE), S::BAD);
  at(120, R(10, 5));
  at(121, NONE);
  EXPECT_EQ(at(122, R(10, 5)), S::GOOD);
}

TEST_F(MonitorTest, GoodReadingsDuringGoodKeepARunThatOnlyABadReadingEnds) {
  settings.good_posture_hold_seconds = Number(2.0);
  settings.bad_posture_hold_seconds = Number(0.0);
  calibrate();
  at(104, R(10, 5));  // good run from 104
  ASSERT_EQ(at(105, R(30, 5)), S::BAD);
  EXPECT_EQ(at(106, R(10, 5)), S::BAD);  // new good run from 106, not 104
  EXPECT_EQ(at(108, R(10, 5)), S::GOOD);
}

TEST_F(MonitorTest, TotalsCreditEachIntervalToTheStateItBeganIn) {
  at(101, R(10, 5));
  at(103, R(10, 5));  // calibrating 100..103 counts in neither
  EXPECT_EQ(monitor.total_good_seconds(), 0.0);
  at(104, R(30, 5));
  at(108, R(30, 5));  // 103..108 good; turns bad at 108
  at(109.5, R(30, 5));
  EXPECT_DOUBLE_EQ(monitor.total_good_seconds(), 5.0);
  EXPECT_DOUBLE_EQ(monitor.total_bad_seconds(), 1.5);
  now = 200;  // totals lag until the next update; time in state does not
  EXPECT_DOUBLE_EQ(monitor.total_bad_seconds(), 1.5);
  EXPECT_DOUBLE_EQ(monitor.time_in_state(), 92.0);
}

TEST_F(MonitorTest, RecalibrationDuringBadStartsOverAndKeepsTotals) {
  calibrate();
  at(104, R(30, 5));
  at(108, R(30, 5));
  at(110, R(30, 5));
  ASSERT_EQ(monitor.state(), S::BAD);
  const double good = monitor.total_good_seconds(), bad = monitor.total_bad_seconds();

  now = 111;
  monitor.recalibrate();
  EXPECT_EQ(monitor.state(), S::CALIBRATING);
  EXPECT_EQ(monitor.time_in_state(), 0.0);
  EXPECT_EQ(at(112, R(30, 5)), S::CALIBRATING);  // 110..112 counts in neither
  EXPECT_EQ(monitor.total_good_seconds(), good);
  EXPECT_EQ(monitor.total_bad_seconds(), bad);

  EXPECT_EQ(at(114, R(30, 5)), S::GOOD);  // new baseline 30: the old bad run is gone
  EXPECT_EQ(at(119, R(30, 5)), S::GOOD);
}

TEST_F(MonitorTest, RecalibrationDuringCalibrationDropsTheReadings) {
  at(101, R(80, 80));
  now = 102;
  monitor.recalibrate();
  EXPECT_EQ(at(104.9, R(10, 5)), S::CALIBRATING);  // the period restarted at 102
  EXPECT_EQ(at(105, R(10, 5)), S::GOOD);
  settings.bad_posture_hold_seconds = Number(0.0);
  EXPECT_EQ(at(106, R(24, 19)), S::GOOD) << "baseline is 10/5, not mixed with 80";
}

TEST_F(MonitorTest, SettingChangesActAtTheNextUpdate) {
  at(101, R(10, 5));
  settings.calibration_seconds = Number(10.0);
  EXPECT_EQ(at(103, R(10, 5)), S::CALIBRATING);
  settings.calibration_seconds = Number::whole(2);
  EXPECT_EQ(at(103.5, NONE), S::GOOD);

  settings.deviation_threshold_degrees = Number::whole(5);
  at(104, R(15, 5));  // bad against the same baseline under the new threshold
  settings.bad_posture_hold_seconds = Number(1.0);
  EXPECT_EQ(at(105, R(15, 5)), S::BAD) << "the shorter hold applies to the run from 104";
}

// One update an hour after the last (a stalled camera, a debugger; never a sleep of the
// machine, which the clock does not count): the hour goes to the state it began in, and the
// holds still measure from the run's first reading.
TEST_F(MonitorTest, AnHourBetweenTwoUpdatesCountsAsThatHour) {
  constexpr double HOUR = 3600;
  const struct {
    const char* name;
    bool start_bad;                             // in BAD (since 108) rather than GOOD (since 103)
    std::optional<PostureReading> before_gap;  // the reading just before the gap, at 109
    std::optional<PostureReading> after_gap;   // the reading an hour later
    S state_after;
    double good_added, bad_added;
    S state_two_seconds_later;  // after one more reading like after_gap, 2 s on
  } cases[] = {
      {"good, nothing before", false, NONE, R(10, 5), S::GOOD, HOUR, 0, S::GOOD},
      // The run began before the gap, which it spans: the hold is long past.
      {"good, a bad run spans the gap", false, R(30, 5), R(30, 5), S::BAD, HOUR, 0, S::BAD},
      {"good, a bad run begins after", false, R(10, 5), R(30, 5), S::GOOD, HOUR, 0, S::GOOD},
      {"good, no reading after", false, R(30, 5), NONE, S::GOOD, HOUR, 0, S::GOOD},
      {"bad, nothing before", true, NONE, R(30, 5), S::BAD, 0, HOUR, S::BAD},
      // A good reading after the gap starts the good run; the gap alone clears nothing.
      {"bad, a good run begins after", true, R(30, 5), R(10, 5), S::BAD, 0, HOUR, S::GOOD},
      {"bad, a good run spans the gap", true, R(10, 5), R(10, 5), S::GOOD, 0, HOUR, S::GOOD},
      {"bad, no reading after", true, R(10, 5), NONE, S::BAD, 0, HOUR, S::BAD},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts afresh a while after the last; t(x) is x seconds into the case.
    const double base = now;
    const auto t = [base](double x) { return base + x; };
    now = t(100);
    monitor.recalibrate();
    at(t(101), R(10, 5));
    ASSERT_EQ(at(t(103), R(10, 5)), S::GOOD);
    if (c.start_bad) {
      at(t(104), R(30, 5));
      ASSERT_EQ(at(t(108), R(30, 5)), S::BAD);
    } else {
      at(t(108), c.before_gap ? R(10, 5) : NONE);
    }
    at(t(109), c.before_gap);
    const double good = monitor.total_good_seconds(), bad = monitor.total_bad_seconds();
    const S before = monitor.state();

    EXPECT_EQ(at(t(109 + HOUR), c.after_gap), c.state_after);
    EXPECT_DOUBLE_EQ(monitor.total_good_seconds() - good, c.good_added);
    EXPECT_DOUBLE_EQ(monitor.total_bad_seconds() - bad, c.bad_added);
    if (c.state_after == before)
      EXPECT_DOUBLE_EQ(monitor.time_in_state(), 109 + HOUR - (before == S::BAD ? 108 : 103));
    EXPECT_EQ(at(t(111 + HOUR), c.after_gap), c.state_two_seconds_later);
  }
}

TEST_F(MonitorTest, ZeroOrNegativeValuesSwitchAtOnce) {
  settings.calibration_seconds = Number(-1.0);
  settings.bad_posture_hold_seconds = Number(0.0);
  settings.good_posture_hold_seconds = Number(-2.0);
  settings.deviation_threshold_degrees = Number(0.0);
  EXPECT_EQ(at(100, NONE), S::CALIBRATING);
  EXPECT_EQ(at(100.1, R(10, 5)), S::GOOD);
  EXPECT_EQ(at(100.2, R(10, 5)), S::BAD) << "threshold 0: equal to the baseline is bad";
  EXPECT_EQ(at(100.3, R(9, 4)), S::GOOD);
}

}  // namespace
}  // namespace plumbline
