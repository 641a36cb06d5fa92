/*
 * Checks how body landmarks become a neck angle and a shoulder tilt, first with hand-made points
 * given straight to the pose_detail functions, then with whole photos sent through PoseDetector.
 * Tests that send several frames set the clock by hand, because each frame's timestamp comes from
 * it and has to grow. The model tests put a file in place first and then construct a detector on
 * it, since a refusal has to come from the constructor, and most of them compare its message. One
 * of these runs the constructor in a forked child with little address space and reads the message
 * back through a pipe.
 */
#include "pose_detector.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <stdexcept>
#include <vector>

#include "model.h"
#include "test_support.h"

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#endif

namespace plumbline {
namespace {

using pose_detail::Landmark;
using ::testing::HasSubstr;

// Visibility is left absent, which counts as 1.0, so a landmark made here passes the visibility
// floor and only its position matters.
Landmark at(float x, float y) { return Landmark{x, y, 0.0f, std::nullopt, std::nullopt}; }
// The position is fixed, so only the visibility can sway the choice of side.
Landmark seen(std::optional<float> visibility) { return Landmark{0.5f, 0.5f, 0.0f, visibility, std::nullopt}; }

// A present 0.0 must stay 0.0: code that tested the value rather than its presence would turn an
// unseen landmark into a fully seen one.
TEST(PoseReading, VisibilityIsOneWhenAbsentAndOtherwiseUnchanged) {
  EXPECT_EQ(pose_detail::_visibility(seen(std::nullopt)), 1.0);
  EXPECT_EQ(pose_detail::_visibility(seen(0.0f)), 0.0);
  EXPECT_DOUBLE_EQ(pose_detail::_visibility(seen(0.25f)), 0.25);
}

// A side qualifies when its shoulder and its ear both reach 0.5, and its score is the sum of the
// two. In the second row left scores 0.9 + 0.6 = 1.5 and right 0.7 + 0.9 = 1.6, so right wins. In
// the third, left has the larger sum, 1.49 against 1.0, but its ear at 0.49 rules it out first.
struct SideCase {
  std::optional<float> left_shoulder, left_ear, right_shoulder, right_ear;
  std::optional<Side> chosen;
  const char* why;
};

TEST(PoseReading, SideChoice) {
  const std::optional<float> absent;
  // Rows with equal scores expect LEFT, so a comparison that let right win a tie would fail here.
  // An empty choice means that neither side qualifies.
  const std::vector<SideCase> cases = {
      {0.9f, 0.8f, 0.9f, 0.8f, Side::LEFT, "equal scores"},
      {0.9f, 0.6f, 0.7f, 0.9f, Side::RIGHT, "1.6 is greater than 1.5"},
      {1.0f, 0.49f, 0.5f, 0.5f, Side::RIGHT, "the left ear is below the floor"},
      {0.5f, 0.5f, 0.2f, 0.1f, Side::LEFT, "only the left side qualifies"},
      {0.4f, 0.9f, 0.3f, 0.9f, std::nullopt, "both shoulders are below the floor"},
      {absent, absent, 0.99f, 0.99f, Side::LEFT, "2.0 is greater than 1.98"},
      {1.0f, 0.499f, 0.2f, 0.2f, std::nullopt, "a well-seen shoulder does not carry its ear"},
      {0.2f, 0.3f, 0.5f, 0.5f, Side::RIGHT, "exactly 0.5 passes"},
      {absent, absent, absent, absent, Side::LEFT, "no visibilities: both score 2.0"},
      {0.0f, 0.0f, 0.0f, 0.0f, std::nullopt, "a present 0.0 is not taken as absent"},
  };
  for (const SideCase& c : cases) {
    EXPECT_EQ(pose_detail::_pick_side(seen(c.left_shoulder), seen(c.left_ear), seen(c.right_shoulder),
                                      seen(c.right_ear)),
              c.chosen)
        << c.why;
  }
}

// The expected angles are unsigned: mirrored points share one value. What a and b stand for
// depends on the table.
struct AngleCase {
  Landmark a, b;
  double degrees;
  const char* what;
};

TEST(PoseReading, NeckAngleFromVertical) {
  const std::vector<AngleCase> cases = {  // shoulder, ear
      {at(0.5f, 0.6f), at(0.5f, 0.3f), 0.0, "ear straight above"},
      {at(0.5f, 0.6f), at(0.9f, 0.6f), 90.0, "ear level with the shoulder"},
      {at(0.4f, 0.4f), at(0.4f, 0.4f), 90.0, "the very same point"},
      {at(0.5f, 0.6f), at(0.55f, 0.4f), 14.036243, "0.05 to the side, 0.2 above"},
      {at(0.5f, 0.6f), at(0.45f, 0.4f), 14.036243, "to the other side"},
      {at(0.5f, 0.6f), at(0.55f, 0.8f), 14.036243, "below the shoulder"},
      {at(0.5f, 0.5f), at(0.575f, 0.4f), 36.869898, "48 px aside and above on 640 x 480: not 45"},
  };
  for (const AngleCase& c : cases)
    EXPECT_NEAR(pose_detail::_angle_from_vertical(c.a, c.b), c.degrees, 2e-5) << c.what;
}

// A drop of 0.02 over a width of 0.2 gives atan(0.1) = 5.710593, whichever shoulder is lower or
// further left. With no width the expected 89.999427 matches a width of about 1e-6 in place of
// zero, which also makes two equal points 0 here, while the neck angle gives 90 for them.
TEST(PoseReading, ShoulderTiltFromHorizontal) {
  const std::vector<AngleCase> cases = {  // left, right
      {at(0.6f, 0.5f), at(0.4f, 0.5f), 0.0, "level, 0.2 apart"},
      {at(0.6f, 0.5f), at(0.4f, 0.52f), 5.710593, "right 0.02 lower"},
      {at(0.6f, 0.5f), at(0.4f, 0.48f), 5.710593, "right 0.02 higher"},
      {at(0.4f, 0.5f), at(0.6f, 0.52f), 5.710593, "model's left on the image's left"},
      {at(0.5f, 0.4f), at(0.5f, 0.5f), 89.999427, "one above the other: just under 90"},
      {at(0.5f, 0.5f), at(0.5f, 0.5f), 0.0, "both at one point"},
  };
  for (const AngleCase& c : cases) EXPECT_NEAR(pose_detail::_shoulder_tilt(c.a, c.b), c.degrees, 2e-5) << c.what;
}

// The pose model's landmark numbers: 7 and 8 the ears, 11 and 12 the shoulders.
enum { LEFT_EAR = 7, RIGHT_EAR = 8, LEFT_SHOULDER = 11, RIGHT_SHOULDER = 12 };

// The points are set so that a wrong side shows in the angle: the left ear is straight above its
// shoulder and would give 0, the right one is 0.05 aside and 0.2 above and gives 14.036243. The
// left shoulder's visibility of 0.1 rules out its side, yet its position still counts for the
// tilt.
TEST(PoseReading, ReadingUsesTheChosenSideAndBothShoulders) {
  std::vector<Landmark> pose(33, at(0.5f, 0.5f));
  pose[LEFT_SHOULDER] = {0.6f, 0.5f, 0.0f, 0.1f, 1.0f};  // barely seen
  pose[LEFT_EAR] = {0.6f, 0.3f, 0.0f, 0.9f, 1.0f};
  pose[RIGHT_SHOULDER] = {0.4f, 0.52f, 0.0f, 0.9f, 1.0f};
  pose[RIGHT_EAR] = {0.45f, 0.32f, 0.0f, 0.9f, 1.0f};
  const auto r = pose_detail::_read_pose(pose);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->side, Side::RIGHT);
  EXPECT_NEAR(r->reading.neck_angle, 14.036243, 1e-4);
  EXPECT_NEAR(r->reading.shoulder_tilt, 5.710593, 1e-4);

  // Now the right ear is below the floor as well, so no side qualifies and there is no reading,
  // although both shoulders have usable positions.
  pose[RIGHT_EAR].visibility = 0.2f;
  EXPECT_FALSE(pose_detail::_read_pose(pose));
}

// A broken model may give NaN or infinity. An ear or shoulder with such a position or
// visibility gives no reading (a NaN reading would make a baseline that nothing exceeds);
// such values in what a reading does not use change nothing.
TEST(PoseReading, NoReadingFromALandmarkThatIsNotFinite) {
  // Unbroken, this pose reads on the right, with a score of 1.8 against 1.6. The rows that break
  // the left ear still expect no reading, so the check covers both sides and not just the chosen
  // one.
  std::vector<Landmark> pose(33, at(0.5f, 0.5f));
  pose[LEFT_SHOULDER] = {0.6f, 0.5f, 0.0f, 0.8f, 1.0f};
  pose[LEFT_EAR] = {0.6f, 0.3f, 0.0f, 0.8f, 1.0f};
  pose[RIGHT_SHOULDER] = {0.4f, 0.52f, 0.0f, 0.9f, 1.0f};
  pose[RIGHT_EAR] = {0.45f, 0.32f, 0.0f, 0.9f, 1.0f};
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  // A failure message prints the field as its number, so field 3 is VISIBILITY.
  enum Field { X, Y, Z, VISIBILITY, PRESENCE };
  struct Case {
    int landmark;
    Field field;
    float value;
    bool reads;
  };
  const std::vector<Case> cases = {
      {LEFT_SHOULDER, X, nan, false},  {LEFT_SHOULDER, Y, inf, false},  {LEFT_SHOULDER, VISIBILITY, inf, false},
      {LEFT_EAR, X, -inf, false},      {LEFT_EAR, Y, nan, false},       {LEFT_EAR, VISIBILITY, nan, false},
      {RIGHT_SHOULDER, X, inf, false}, {RIGHT_SHOULDER, Y, nan, false}, {RIGHT_SHOULDER, VISIBILITY, nan, false},
      {RIGHT_EAR, X, nan, false},      {RIGHT_EAR, Y, -inf, false},     {RIGHT_EAR, VISIBILITY, inf, false},
      // Not used by a reading: another landmark, depth, presence.
      {0, X, nan, true},               {RIGHT_SHOULDER, Z, nan, true},  {RIGHT_EAR, PRESENCE, inf, true},
  };
  for (const Case& c : cases) {
    // A fresh copy for each row keeps exactly one value broken at a time.
    std::vector<Landmark> broken = pose;
    Landmark& lm = broken[c.landmark];
    switch (c.field) {
      case X: lm.x = c.value; break;
      case Y: lm.y = c.value; break;
      case Z: lm.z = c.value; break;
      case VISIBILITY: lm.visibility = c.value; break;
      case PRESENCE: lm.presence = c.value; break;
    }
    const auto r = pose_detail::_read_pose(broken);
    EXPECT_EQ(r.has_value(), c.reads) << "landmark " << c.landmark << ", field " << c.field << " = " << c.value;
    // Getting some reading is not enough: an ignored value must leave the angles at those of the
    // unbroken pose.
    if (r) {
      EXPECT_NEAR(r->reading.neck_angle, 14.036243, 1e-4);
      EXPECT_NEAR(r->reading.shoulder_tilt, 5.710593, 1e-4);
    }
  }
}

// A clock the test sets by hand.
struct ManualClock {
  // In seconds; the detector turns the time passed into milliseconds.
  double now = 100.0;
  // The returned function points back at this object, so the object must outlive the detector that
  // holds it and must not be moved. The tests declare it before the detector, which makes it the
  // later of the two to be destroyed.
  Clock clock() {
    return [this] { return now; };
  }
};

TEST(PoseDetectorOnPhotos, ReadsAPersonAndNothingFromAnEmptyScene) {
  {
    PoseDetector fresh(std::filesystem::path(PLUMBLINE_MODEL_TASK));
    EXPECT_FALSE(fresh.process(plumbline::testing::fixture_rgb("coffee_no_person.png")));
  }
  ManualClock time;
  PoseDetector detector(std::filesystem::path(PLUMBLINE_MODEL_TASK), time.clock());
  const cv::Mat person = plumbline::testing::fixture_rgb("astronaut.png");
  // Without a step of at least 1 ms between frames the next one would be refused for its
  // timestamp.
  time.now += 0.1;
  const auto reading = detector.process(person);
  ASSERT_TRUE(reading);
  EXPECT_GT(reading->neck_angle, 0.0);
  EXPECT_LT(reading->neck_angle, 90.0);
  EXPECT_NEAR(reading->shoulder_tilt, 7.2, 1.0);
  // The person leaves (the camera sees black), and comes back.
  time.now += 0.1;
  EXPECT_FALSE(detector.process(cv::Mat::zeros(480, 640, CV_8UC3)));
  time.now += 0.1;
  EXPECT_TRUE(detector.process(person)) << "found again after being lost";
  detector.close();
  // Using a closed detector is a caller's mistake and throws, unlike a frame without a person,
  // which gives an empty result.
  EXPECT_THROW(detector.process(person), std::logic_error);
}

// Time counts from the clock's value at construction, here 100.0, and the fraction is dropped:
// 100.5009 is 500.9 ms and becomes 500. Rounding would give 501 and let the second frame through.
TEST(PoseDetectorOnPhotos, TimestampsAreWholeMillisecondsSinceStart) {
  ManualClock time;
  PoseDetector detector(std::filesystem::path(PLUMBLINE_MODEL_TASK), time.clock());
  const cv::Mat frame = plumbline::testing::fixture_rgb("coffee_no_person.png");
  time.now = 100.5009;  // 500 ms
  EXPECT_NO_THROW(detector.process(frame));
  time.now = 100.5005;  // also 500 ms: not later, so the landmarker refuses it
  try {
    detector.process(frame);
    FAIL() << "a repeated timestamp was accepted";
  } catch (const std::invalid_argument& e) {
    EXPECT_THAT(e.what(), HasSubstr("monotonically increasing"));
    EXPECT_THAT(e.what(), HasSubstr("500"));
  }
  time.now = 100.501;  // 501 ms
  EXPECT_NO_THROW(detector.process(frame));
}

// Holds the bundle's two models as separate files, from which a damaged bundle can be put
// together.
const std::filesystem::path SETUP_PARTS = std::filesystem::path(PLUMBLINE_MODEL_TASK).parent_path() / ".parts";

// The label becomes part of the test's name, so it must be unique and made of letters, digits and
// underscores. make writes the file at the given path, whose folder already exists, and each
// string in expected must appear in the error.
struct RefusedModel {
  const char* label;
  bool user_copy;  // at the per-user model path, else elsewhere
  std::function<void(const std::filesystem::path&)> make;
  std::vector<std::string> expected;
};

class PoseDetectorModel : public ::testing::TestWithParam<RefusedModel> {};

// A model that is not the expected one is refused before TensorFlow Lite sees it (one damaged
// byte could crash it or give readings from damaged weights); for the downloaded copy the
// report says how to get a good one.
TEST_P(PoseDetectorModel, IsRefusedWithAReportNamingTheFile) {
  plumbline::testing::TempDir dir;
  // Set before user_model_path() is called and still set while the detector runs, so that both
  // work from the same value.
  plumbline::testing::ScopedEnv local("LOCALAPPDATA", dir.path().string().c_str());
  const auto path = GetParam().user_copy ? user_model_path() : dir.path() / "app" / "pose_landmarker_lite.task";
  std::filesystem::create_directories(path.parent_path());
  GetParam().make(path);
  try {
    PoseDetector detector(path, [] { return 0.0; });
    FAIL() << "accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_THAT(e.what(), HasSubstr("Pose model bundle " + path.string()));
    for (const auto& part : GetParam().expected) EXPECT_THAT(e.what(), HasSubstr(part));
    const std::string hint = "\nDeleting " + path.string() + " makes Plumbline download it again at the next start.";
    // Compares in both directions: the downloaded copy's message must end with the hint, and a
    // file elsewhere must not offer it.
    EXPECT_EQ(std::string_view(e.what()).ends_with(hint), GetParam().user_copy) << e.what();
  }
}

void damaged_detector_bundle(const std::filesystem::path& path) {
  std::string detector = plumbline::testing::read_file(SETUP_PARTS / "pose_detector.tflite");
  // The offset is tied to this very model file. With another one it must still lie inside the
  // file, and the byte there must differ from the new value, or nothing would be damaged.
  detector[1885302] = static_cast<char>(0xC7);  // was 0x00
  plumbline::testing::write_zip(path, {{"pose_detector.tflite", detector},
                                       {"pose_landmarks_detector.tflite",
                                        plumbline::testing::read_file(SETUP_PARTS / "pose_landmarks_detector.tflite")}});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PoseDetectorModel,
    ::testing::Values(
        RefusedModel{"OneByteOfTheDetectorChanged", false, damaged_detector_bundle,
                     {"is damaged or not the expected model", "pose_detector.tflite has SHA-256"}},
        RefusedModel{"ErrorPageAsDownloadedCopy", true,
                     [](auto& p) { plumbline::testing::write_file(p, "<html>Service Unavailable</html>"); },
                     {"is not a zip archive"}},
        RefusedModel{"DamagedDownloadedCopy", true,
                     [](auto& p) {
                       damaged_detector_bundle(p);
                       // The recorded digest is 64 times the letter a, which the bundle does not
                       // hash to, so the report has to quote the record.
                       plumbline::testing::write_file(digest_record_path(p), std::string(64, 'a') + "  x\n");
                     },
                     {"where its download recorded " + std::string(64, 'a')}},
        // Once allocated up front from the declared size, which ran out of memory and lost the
        // file's name and the hint.
        RefusedModel{"Zip64EntryOf4TiBInTheDownloadedCopy", true,
                     [](auto& p) {
                       // The entry holds one byte but declares 1 << 42 = 4398046511104, more than
                       // the 32-bit size field of a plain zip can hold, hence Zip64.
                       plumbline::testing::write_file(
                           p, plumbline::testing::zip_declaring({{"pose_detector.tflite", "D", 1ull << 42, true},
                                                                 {"pose_landmarks_detector.tflite", "L", 1}}));
                     },
                     {"declares 4398046511104 bytes"}}),
    [](const auto& info) { return std::string(info.param.label); });

// Running out of memory while the model opens is reported like any other failure of the
// model: the file named and, for the downloaded copy, the hint. The child process gets too
// little address space to read the model.
TEST(PoseDetectorModelOutOfMemory, ReportsTheFileWithTheHint) {
#if defined(_WIN32) || defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer reserves a huge range of addresses for itself, so a limit on address space
  // cannot work with it.
  GTEST_SKIP() << "needs an address-space limit that the allocator honours";
#else
  plumbline::testing::TempDir dir;
  plumbline::testing::ScopedEnv local("LOCALAPPDATA", dir.path().string().c_str());
  const auto path = user_model_path();
  std::filesystem::create_directories(path.parent_path());
  // The copy is the good model, so that memory is the only thing that can fail.
  std::filesystem::copy_file(PLUMBLINE_MODEL_TASK, path);
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  // The limit is set in a child because it would otherwise stay on the whole test program: a
  // lowered hard limit cannot be raised again without privileges.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(out[0]);
    std::string report = "no failure";
    {
      std::ifstream status("/proc/self/status");
      std::string key;
      unsigned long kib = 0;
      while (status >> key && key != "VmSize:") status.ignore(1 << 10, '\n');
      status >> kib;
      // VmSize is in KiB and the limit in bytes: at 200000 KiB in use it is (200000 + 1024) * 1024
      // = 205848576.
      const rlim_t limit = (kib + 1024) * 1024;  // 1 MiB more than in use: less than the model
      const rlimit r{limit, limit};
      setrlimit(RLIMIT_AS, &r);
    }
    try {
      PoseDetector detector(path, [] { return 0.0; });
    } catch (const std::runtime_error& e) {
      report = e.what();
    } catch (const std::exception& e) {
      // std::bad_alloc is not a std::runtime_error, so one that the constructor lets through lands
      // here, and the prefix shows it in the parent's failed comparison.
      report = std::string("escaped: ") + e.what();
    }
    (void)!write(out[1], report.data(), report.size());
    // Leaves without running destructors or flushing copied buffers; returning would carry on the
    // test run in the child and let its TempDir act on the folder the parent still uses.
    _exit(0);
  }
  // The parent's copy of the write end must be closed, or the read loop below would never see the
  // end of the data.
  close(out[1]);
  std::string report;
  char buffer[4096];
  for (ssize_t got; (got = read(out[0], buffer, sizeof buffer)) > 0;) report.append(buffer, static_cast<size_t>(got));
  close(out[0]);
  int status = 0;
  // Waiting comes after reading, so a child blocked on a full pipe cannot hold up both processes.
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_THAT(report, HasSubstr("Pose model bundle " + path.string() + " cannot be opened: not enough memory"));
  EXPECT_TRUE(std::string_view(report).ends_with(
      "\nDeleting " + path.string() + " makes Plumbline download it again at the next start."))
      << report;
#endif
}

TEST(PoseDetectorOnPhotos, ABadModelFileFailsConstruction) {
  plumbline::testing::TempDir dir;
  const auto bad = dir.path() / "pose_landmarker_lite.task";
  plumbline::testing::write_file(bad, "not a model");
  EXPECT_THROW(PoseDetector(bad, [] { return 0.0; }), std::runtime_error);
}

}  // namespace
}  // namespace plumbline
