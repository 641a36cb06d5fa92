/*
 * Runs the main loop against callbacks that record their calls, on a clock that moves only by set
 * amounts, so that both the order and the times of calls can be checked. LoopHarness supplies the
 * callbacks, the clock and the sleep; a test sets its fields, runs the loop and then reads the
 * recorded lists. A run ends when the shared StateBox has running set to false, by the tick
 * countdown or by the test itself, or when a callback throws. In each case the shutdown calls are
 * expected next, in a fixed order. The last tests cover the crash text and its way to standard
 * error.
 */
#include "main.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "config.h"
#include "test_support.h"

namespace plumbline {
namespace {

// At most SAMPLE_FPS samples a second.
constexpr double FRAME_INTERVAL = 1.0 / config::SAMPLE_FPS;

// Components that record every call the loop makes, on a clock the test drives: each
// sampling pass takes `sample_cost` seconds, each sleep advances the clock by its length.
class LoopHarness {
 public:
  // Far more than one interval above zero, so the first pass takes a sample. A start at 0.0 would
  // make it an idle pass, as one test below relies on.
  double now = 1000.0;
  double sample_cost = 0.0;
  std::vector<std::string> calls;
  std::vector<double> sample_times;
  std::vector<double> sleeps;
  StateBox box;
  bool frames = true;
  // Must start at 1 or more: tick lowers it before comparing with zero, so a start at 0 would go
  // to -1 and never stop the loop. The default also bounds runs that a test means to end in
  // another way.
  int quit_after_ticks = 1000;
  // Both hooks run after their call has been recorded, so a hook that throws still leaves its call
  // in the list.
  std::function<void()> on_process = [] {};
  std::function<void()> on_tick = [] {};

  // The callbacks capture this harness by pointer, so it must stay in place while they are in use.
  // Tests may replace single members of the returned struct before passing it to the loop.
  LoopOps ops() {
    return LoopOps{
        .read_rgb =
            [this]() -> std::optional<cv::Mat> {
              calls.push_back("read_rgb");
              // Noted before the cost is added, so the gaps between entries run from start to
              // start.
              sample_times.push_back(now);
              now += sample_cost;
              if (!frames) return std::nullopt;
              return cv::Mat(2, 2, CV_8UC3);
            },
        .process =
            [this](const cv::Mat&) -> std::optional<PostureReading> {
              calls.push_back("process");
              on_process();
              return PostureReading{1.0, 2.0};
            },
        .update =
            [this](const std::optional<PostureReading>& r) {
              calls.push_back(r ? "update(reading)" : "update(none)");
              // Differs on purpose from the BAD that the state callback gives: the argument of
              // tick then shows whether a pass sampled, "tick(GOOD)", or was idle, "tick(BAD)".
              return PostureState::GOOD;
            },
        .state = [this] { calls.push_back("state"); return PostureState::BAD; },
        .set_tray_state = [this](PostureState) { calls.push_back("set_state"); },
        .tick =
            [this](PostureState s) {
              calls.push_back(s == PostureState::GOOD ? "tick(GOOD)" : "tick(BAD)");
              on_tick();
              // Cleared inside the pass, so the current pass still finishes and quit_after_ticks
              // equals the number of passes made.
              if (--quit_after_ticks == 0) box.running = false;
            },
        .show_dashboard = [this] { calls.push_back("show"); },
        .release_camera = [this] { calls.push_back("release"); },
        .close_detector = [this] { calls.push_back("close"); },
        .destroy_overlay = [this] { calls.push_back("destroy"); },
        .stop_tray = [this] { calls.push_back("stop"); },
    };
  }

  void run() {
    run_main_loop(box, ops(), [this] { return now; },
                  [this](double s) {
                    sleeps.push_back(s);
                    now += s;
                  });
  }

  std::vector<std::string> tail(std::size_t n) const {
    // The smaller of the two counts keeps the start from falling before the first call when fewer
    // than n were recorded.
    return {calls.end() - static_cast<std::ptrdiff_t>(std::min(n, calls.size())), calls.end()};
  }
};

const std::vector<std::string> SHUTDOWN = {"release", "close", "destroy", "stop"};

TEST(MainLoop, FirstPassSamplesThenIdlePassesSleepUntilTheInterval) {
  LoopHarness h;
  h.quit_after_ticks = 3;
  h.run();
  EXPECT_EQ(h.calls, (std::vector<std::string>{"read_rgb", "process", "update(reading)", "set_state", "tick(GOOD)",
                                               "state", "tick(BAD)", "state", "tick(BAD)", "release", "close",
                                               "destroy", "stop"}));
  // Two sleeps for three passes: the sampling pass does not sleep.
  EXPECT_EQ(h.sleeps, (std::vector<double>{0.01, 0.01}));
}

TEST(MainLoop, PacesSamplesFromTheStartOfThePassThatTookThem) {
  LoopHarness h;
  h.sample_cost = 0.005;
  // With a sample at t, the clock stands at t + 0.005 afterwards. Idle sleeps of 0.01 take it to t
  // + 0.065, still below 1/15 s, and then to t + 0.075, where the next sample falls. That is one
  // sample in eight passes, so 60 passes give enough gaps to check.
  h.quit_after_ticks = 60;
  h.run();
  ASSERT_GE(h.sample_times.size(), 4u);
  for (std::size_t i = 1; i < h.sample_times.size(); ++i) {
    const double gap = h.sample_times[i] - h.sample_times[i - 1];
    EXPECT_GE(gap, FRAME_INTERVAL);
    EXPECT_LT(gap, FRAME_INTERVAL + 0.0101);  // lateness never made up, at most one idle pass late
  }
}

TEST(MainLoop, PassExactlyOneIntervalAfterTheSampleSamples) {
  LoopHarness h;
  h.now = 0.0;  // the first pass at the clock's zero: exactly one interval is needed, not less
  h.quit_after_ticks = 2;
  h.run();
  EXPECT_EQ(h.calls[0], "state") << "0.0 - 0.0 is below the interval";

  LoopHarness g;
  // Measured from 0.0 the difference is FRAME_INTERVAL itself, with no rounding, so this tells "at
  // least" from "more than".
  g.now = FRAME_INTERVAL;
  g.quit_after_ticks = 1;
  g.run();
  EXPECT_EQ(g.calls[0], "read_rgb");
}

TEST(MainLoop, SlowSamplesFollowEachOtherWithoutSleeping) {
  LoopHarness h;
  h.sample_cost = 0.2;
  h.quit_after_ticks = 4;
  h.run();
  // A sample of 0.2 s outlasts the interval, so the next one is already due when the pass ends and
  // all four passes sample.
  EXPECT_EQ(h.sample_times.size(), 4u);
  EXPECT_TRUE(h.sleeps.empty());
}

// A pass an hour after the last (a stalled camera, a debugger): one sample, no burst of samples
// to make up for the hour, and the pace of 15 a second again from there.
TEST(MainLoop, AfterAnHourLongPassOneSampleThenTheUsualPace) {
  LoopHarness h;
  h.quit_after_ticks = 80;
  int ticks = 0;
  h.on_tick = [&] {
    if (++ticks == 20) h.now += 3600;
  };
  h.run();
  std::size_t gap = 0;
  // Finds the sample that came after the jump. Zero can stand for "not found" because the search
  // starts at index 1.
  for (std::size_t i = 1; i < h.sample_times.size(); ++i)
    if (h.sample_times[i] - h.sample_times[i - 1] > 3600) gap = i;
  ASSERT_GT(gap, 0u) << "no sample after the hour";
  // Leaves at least three intervals after the jump for the loop below, which would otherwise pass
  // without checking anything.
  ASSERT_GE(h.sample_times.size(), gap + 4);
  for (std::size_t i = gap + 1; i < h.sample_times.size(); ++i) {
    const double between = h.sample_times[i] - h.sample_times[i - 1];
    EXPECT_GE(between, FRAME_INTERVAL) << "sample " << i;
    EXPECT_LT(between, FRAME_INTERVAL + 0.0101) << "sample " << i;
  }
}

TEST(MainLoop, WithoutFramesTheDetectorIsNeverCalled) {
  LoopHarness h;
  h.frames = false;
  h.quit_after_ticks = 40;
  h.run();
  EXPECT_EQ(std::count(h.calls.begin(), h.calls.end(), "process"), 0);
  // A failed read still has to reach update, once for each sampling pass and without a reading.
  EXPECT_EQ(std::count(h.calls.begin(), h.calls.end(), "update(none)"),
            static_cast<long>(h.sample_times.size()));
  EXPECT_GE(h.sample_times.size(), 5u);
}

TEST(MainLoop, QuitFinishesThePassThenShutsDownInOrder) {
  LoopHarness h;
  // The flag is looked at between passes, so update, set_state and tick still follow in this one.
  h.on_process = [&] { h.box.running = false; };  // Quit from the tray during a sample
  h.run();
  EXPECT_EQ(h.calls, (std::vector<std::string>{"read_rgb", "process", "update(reading)", "set_state", "tick(GOOD)",
                                               "release", "close", "destroy", "stop"}));
}

TEST(MainLoop, NotRunningAtTheStartMakesNoPass) {
  LoopHarness h;
  h.box.running = false;
  h.run();
  EXPECT_EQ(h.calls, SHUTDOWN);
}

TEST(MainLoop, SeveralOpenRequestsBetweenPassesGiveOneShow) {
  LoopHarness h;
  h.box.open_dashboard = true;
  h.box.open_dashboard = true;
  int ticks = 0;
  h.on_tick = [&] {
    // Set after the second pass has dealt with requests, so it is served by the third. With the
    // two requests before the start counted as one, that makes two shows.
    if (++ticks == 2) h.box.open_dashboard = true;
  };
  h.quit_after_ticks = 4;
  h.run();
  EXPECT_EQ(std::count(h.calls.begin(), h.calls.end(), "show"), 2);
  EXPECT_EQ(h.calls[0], "show");
  EXPECT_FALSE(h.box.open_dashboard);
}

TEST(MainLoop, ARequestFromALaterStartShowsTheDashboardOnce) {
  LoopHarness h;
  auto ops = h.ops();
  int asked = 0;
  ops.show_requested = [&] { return ++asked == 3; };
  h.box.open_dashboard = true;  // and the tray's Open on the same pass
  int ticks = 0;
  ops.tick = [&](PostureState) {
    h.calls.push_back("tick");
    // This request and the third answer of show_requested both fall on the third pass, where a
    // single show must serve them.
    if (++ticks == 2) h.box.open_dashboard = true;
    if (ticks == 5) h.box.running = false;
  };
  run_main_loop(h.box, ops, [&] { return h.now; }, [&](double s) { h.now += s; });
  // Includes the passes where the tray's flag was already set: the question must be asked even
  // when its answer changes nothing.
  EXPECT_EQ(asked, 5) << "asked at the top of every pass";
  std::vector<std::string> shows_and_ticks;
  for (const auto& call : h.calls)
    if (call == "show" || call == "tick") shows_and_ticks.push_back(call);
  EXPECT_EQ(shows_and_ticks, (std::vector<std::string>{"show", "tick", "tick", "show", "tick", "tick", "tick"}));
}

TEST(MainLoop, FailureInAPassShutsDownThenPassesOn) {
  LoopHarness h;
  h.on_process = [] { throw std::runtime_error("model exploded"); };
  try {
    h.run();
    // FAIL records the failure and returns from the test, so the handler below does not catch it.
    FAIL() << "the failure was swallowed";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "model exploded");
  }
  EXPECT_EQ(h.tail(4), SHUTDOWN);
}

TEST(MainLoop, FailingShutdownCallSkipsTheRestAndIsTheOneReported) {
  LoopHarness h;
  h.box.running = false;
  auto ops = h.ops();
  ops.close_detector = [&] {
    h.calls.push_back("close");
    throw std::runtime_error("close failed");
  };
  try {
    run_main_loop(h.box, ops, [] { return 0.0; }, [](double) {});
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "close failed");
  }
  // The release before the failing call has happened; destroy and stop after it have not.
  EXPECT_EQ(h.calls, (std::vector<std::string>{"release", "close"}));
}

TEST(MainLoop, FailureInAPassThenFailingShutdownReportsTheShutdownFailure) {
  LoopHarness h;
  h.on_process = [] { throw std::runtime_error("pass failed"); };
  auto ops = h.ops();
  // Thrown while the loop is already shutting down for "pass failed", so this later exception
  // replaces the first one for the caller.
  ops.destroy_overlay = [] { throw std::runtime_error("destroy failed"); };
  try {
    run_main_loop(h.box, ops, [&] { return h.now; }, [](double) {});
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "destroy failed");
  }
}

TEST(CrashReport, PrefixesTheTextWithALineBreak) {
  EXPECT_EQ(_crash_report("disk full"), "Plumbline crashed:\ndisk full");
  EXPECT_EQ(_crash_report(""), "Plumbline crashed:\n");
}

TEST(Fatal, WritesTheLineToStandardErrorWithoutADisplay) {
#ifdef _WIN32
  GTEST_SKIP() << "a Windows desktop is always there: the error box would wait for a click";
#endif
  ::testing::internal::CaptureStderr();
  {
    plumbline::testing::ScopedEnv no_display("DISPLAY", nullptr);
    _fatal("Plumbline crashed:\nboom");
  }
  // The message is passed without a final line break, so the one expected here is added by _fatal.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Plumbline crashed:\nboom\n");
}

}  // namespace
}  // namespace plumbline
