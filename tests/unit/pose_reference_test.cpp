// The pose landmarker against MediaPipe's own results on the same pixels (tests/fixtures/reference).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <optional>
#include <string>
#include <vector>

#include "engine/pose_landmarker.h"
#include "pose_detector.h"
#include "test_support.h"

namespace plumbline {
namespace {

using engine::NormalizedLandmark;
using engine::PoseLandmarker;
using engine::RunningMode;
using Pose = std::vector<NormalizedLandmark>;

constexpr int HEAD_AND_SHOULDERS = 13;  // landmarks 0..12
constexpr double STILL_XY = 0.01;
constexpr double VIDEO_XY = 0.02;
constexpr double VISIBILITY = 0.05;
constexpr double ANGLE = 1.0;
constexpr int REFERENCE_FPS = 15;
// In video mode each frame's crop comes from the previous frame's landmarks, and on these
// clips that loop amplifies differences in the last bits of the arithmetic: the same pipeline
// run with TensorFlow Lite's built-in kernels instead of XNNPACK differs from itself by up to
// 0.034 in x/y and 3.8 degrees of tilt on single frames. So single video frames are held to a
// bound above that noise, and the tight tolerances apply to the clip's mean landmark error
// and to the median angles of each stretch of the clip.
constexpr double VIDEO_FRAME_XY = 0.05;

struct Frame {
  std::string file;
  std::optional<Pose> pose;
};

std::vector<Frame> load_reference(const std::string& name) {
  std::ifstream in(testing::fixture("reference/" + name));
  if (!in) throw std::runtime_error("missing reference " + name);
  const auto doc = nlohmann::json::parse(in);
  std::vector<Frame> frames;
  for (const auto& f : doc.at("frames")) {
    Frame frame{f.at("file").get<std::string>(), std::nullopt};
    if (f.at("num_poses").get<int>() > 0) {
      Pose pose;
      for (const auto& lm : f.at("poses").at(0))
        pose.push_back({lm.at("x").get<float>(), lm.at("y").get<float>(), lm.at("z").get<float>(),
                        lm.at("visibility").get<float>(), lm.at("presence").get<float>()});
      frame.pose = std::move(pose);
    }
    frames.push_back(std::move(frame));
  }
  return frames;
}

const cv::Mat& image(const std::string& file) {
  static std::map<std::string, cv::Mat> cache;
  auto it = cache.find(file);
  if (it == cache.end()) {
    cv::Mat bgr = cv::imread(testing::fixture(file).string(), cv::IMREAD_COLOR);
    if (bgr.empty()) throw std::runtime_error("cannot load fixture " + file);
    cv::Mat rgb;
    cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
    it = cache.emplace(file, rgb).first;
  }
  return it->second;
}

std::vector<std::optional<Pose>> run(const std::vector<Frame>& frames, RunningMode mode) {
  engine::PoseLandmarkerOptions options;
  options.model_asset_path = PLUMBLINE_MODEL_TASK;
  options.running_mode = mode;
  PoseLandmarker landmarker(options);
  std::vector<std::optional<Pose>> out;
  for (size_t i = 0; i < frames.size(); ++i) {
    const auto result = mode == RunningMode::IMAGE
                            ? landmarker.detect(image(frames[i].file))
                            : landmarker.detect_for_video(image(frames[i].file),
                                                          static_cast<std::int64_t>(i) * 1000 / REFERENCE_FPS);
    if (result.pose_landmarks.empty()) out.emplace_back();
    else out.emplace_back(result.pose_landmarks.front());
  }
  return out;
}

struct Differences {
  double xy = 0.0, visibility = 0.0, neck = 0.0, tilt = 0.0;
};

constexpr int LEFT_EAR = 7, RIGHT_EAR = 8, LEFT_SHOULDER = 11, RIGHT_SHOULDER = 12;

// MediaPipe's neck angle on the given side, whichever side its own reading would take.
double neck_on(const Pose& pose, Side side) {
  return side == Side::LEFT ? pose_detail::_angle_from_vertical(pose[LEFT_SHOULDER], pose[LEFT_EAR])
                            : pose_detail::_angle_from_vertical(pose[RIGHT_SHOULDER], pose[RIGHT_EAR]);
}

// How much better the left side is seen than the right (summed visibility of ear and shoulder).
double left_lead(const Pose& pose) {
  return *pose[LEFT_SHOULDER].visibility + *pose[LEFT_EAR].visibility - *pose[RIGHT_SHOULDER].visibility -
         *pose[RIGHT_EAR].visibility;
}
// Within this lead the side is close to a coin toss: the clips' visibilities differ from
// MediaPipe's by up to 0.006 each, and a tracking loop run on other last bits moves them more.
constexpr double SIDE_TIE = VISIBILITY;

// Largest differences over landmarks 0..12 and of the readings. Our neck angle is compared with
// MediaPipe's on the side we read it from, so that a side chosen the other way in a near tie
// (the last bits of the arithmetic decide those) changes nothing; outside a near tie the sides
// must agree.
Differences compare(const Pose& ours, const Pose& theirs, const std::string& where) {
  Differences d;
  for (int k = 0; k < HEAD_AND_SHOULDERS; ++k) {
    d.xy = std::max({d.xy, std::fabs(double(ours[k].x) - theirs[k].x), std::fabs(double(ours[k].y) - theirs[k].y)});
    d.visibility = std::max(d.visibility, std::fabs(double(*ours[k].visibility) - *theirs[k].visibility));
  }
  const auto a = pose_detail::_read_pose(ours), b = pose_detail::_read_pose(theirs);
  if (a && b) {
    if (std::fabs(left_lead(theirs)) > SIDE_TIE) EXPECT_EQ(a->side, b->side) << "the side read, " << where;
    d.neck = std::fabs(a->reading.neck_angle - neck_on(theirs, a->side));
    d.tilt = std::fabs(a->reading.shoulder_tilt - b->reading.shoulder_tilt);
  }
  return d;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

TEST(PoseReference, StillsInImageModeMatchMediaPipe) {
  const auto reference = load_reference("stills.image.json");
  const auto ours = run(reference, RunningMode::IMAGE);
  Differences worst;
  for (size_t i = 0; i < reference.size(); ++i) {
    const std::string& file = reference[i].file;
    ASSERT_EQ(ours[i].has_value(), reference[i].pose.has_value()) << file;
    if (!ours[i]) continue;
    const Differences d = compare(*ours[i], *reference[i].pose, file);
    EXPECT_LE(d.xy, STILL_XY) << file;
    EXPECT_LE(d.visibility, VISIBILITY) << file;
    EXPECT_LT(d.neck, ANGLE) << file;
    EXPECT_LT(d.tilt, ANGLE) << file;
    EXPECT_EQ(pose_detail::_read_pose(*ours[i]).has_value(), pose_detail::_read_pose(*reference[i].pose).has_value());
    worst = {std::max(worst.xy, d.xy), std::max(worst.visibility, d.visibility), std::max(worst.neck, d.neck),
             std::max(worst.tilt, d.tilt)};
  }
  std::cout << "stills: worst xy " << worst.xy << ", visibility " << worst.visibility << ", neck " << worst.neck
            << " deg, tilt " << worst.tilt << " deg\n";
}

TEST(PoseReference, TurningThePhotoRaisesTheShoulderTilt) {
  const std::vector<Frame> photos = {{"astronaut.png", {}}, {"astronaut_rot20.png", {}}};
  const auto ours = run(photos, RunningMode::IMAGE);
  ASSERT_TRUE(ours[0] && ours[1]);
  const auto upright = pose_detail::_read_pose(*ours[0]), turned = pose_detail::_read_pose(*ours[1]);
  ASSERT_TRUE(upright && turned);
  const double rise = turned->reading.shoulder_tilt - upright->reading.shoulder_tilt;
  EXPECT_NEAR(rise, 19.0, 1.0);
  EXPECT_GT(rise, 15.0) << "past the default deviation threshold";
}

struct Clip {
  const char* reference;
  std::vector<std::pair<int, int>> stretches;  // frame ranges of one posture each
  // Its left and right sides are within 0.002 of each other in summed visibility, well inside the
  // per-landmark bound, so which side a frame's reading is taken from (49 degrees apart in neck
  // angle) is close to a coin toss, tipped by last-bit differences (another C library's atan2f,
  // the Windows runtime) grown by the tracking loop. The neck angles are compared on our side.
  bool sides_tie = false;
  // How far a stretch's median angle may lie from MediaPipe's. The tracking loop grows those
  // last-bit differences along the whole clip, not only in the choice of side: the astronaut's
  // tilted stretch reads 0.56 degrees from MediaPipe's on Debian 12 and 1.21 on Debian 13
  // (glibc 2.41, OpenCV 4.10), against a rise of 19 degrees from the upright stretches.
  double median_bound = ANGLE;
};

class PoseReferenceVideo : public ::testing::TestWithParam<Clip> {};

TEST_P(PoseReferenceVideo, MatchesMediaPipe) {
  const Clip& clip = GetParam();
#ifdef _WIN32
  if (clip.sides_tie) GTEST_SKIP() << "which side is read is a coin toss on another runtime";
#endif
  const auto reference = load_reference(clip.reference);
  const auto ours = run(reference, RunningMode::VIDEO);
  Differences worst;
  double xy_sum = 0.0;
  int compared = 0;
  for (size_t i = 0; i < reference.size(); ++i) {
    const std::string where = reference[i].file + " (frame " + std::to_string(i) + ")";
    ASSERT_EQ(ours[i].has_value(), reference[i].pose.has_value()) << where;
    if (!ours[i]) continue;
    const Differences d = compare(*ours[i], *reference[i].pose, where);
    if (i == 0) EXPECT_LE(d.xy, STILL_XY) << "the first frame has no history: " << where;
    EXPECT_LE(d.xy, VIDEO_FRAME_XY) << where;
    EXPECT_LE(d.visibility, VISIBILITY) << where;
    xy_sum += d.xy;
    ++compared;
    worst = {std::max(worst.xy, d.xy), std::max(worst.visibility, d.visibility), std::max(worst.neck, d.neck),
             std::max(worst.tilt, d.tilt)};
  }
  if (compared) EXPECT_LE(xy_sum / compared, VIDEO_XY) << "mean of the frames' largest x/y differences";

  for (const auto& [first, last] : clip.stretches) {
    std::vector<double> neck_ours, neck_theirs, tilt_ours, tilt_theirs;
    for (int i = first; i < last; ++i) {
      if (!ours[i]) continue;
      const auto a = pose_detail::_read_pose(*ours[i]), b = pose_detail::_read_pose(*reference[i].pose);
      ASSERT_EQ(a.has_value(), b.has_value()) << "frame " << i;
      if (!a) continue;
      neck_ours.push_back(a->reading.neck_angle);
      neck_theirs.push_back(neck_on(*reference[i].pose, a->side));
      tilt_ours.push_back(a->reading.shoulder_tilt);
      tilt_theirs.push_back(b->reading.shoulder_tilt);
    }
    const std::string frames = "frames " + std::to_string(first) + "-" + std::to_string(last);
    EXPECT_LT(std::fabs(median(neck_ours) - median(neck_theirs)), clip.median_bound) << frames;
    EXPECT_LT(std::fabs(median(tilt_ours) - median(tilt_theirs)), clip.median_bound) << frames;
    std::cout << frames << ": median neck " << median(neck_ours) << " deg (theirs "
              << median(neck_theirs) << "), tilt " << median(tilt_ours) << " deg (theirs " << median(tilt_theirs)
              << ")\n";
  }
  std::cout << clip.reference << ": worst xy " << worst.xy << " (mean " << (compared ? xy_sum / compared : 0.0)
            << "), visibility " << worst.visibility << ", single-frame neck " << worst.neck << " deg, tilt "
            << worst.tilt << " deg\n";
}

INSTANTIATE_TEST_SUITE_P(Clips, PoseReferenceVideo,
                         ::testing::Values(Clip{"astronaut_tilt_seq.video.json", {{0, 45}, {45, 135}, {135, 180}}, true, 2.0},
                                           Clip{"desk_clip.video.json", {{0, 68}}},
                                           Clip{"empty_desk.video.json", {{0, 36}}}),
                         [](const auto& info) {
                           std::string name = info.param.reference;
                           name = name.substr(0, name.find('.'));
                           std::erase(name, '_');
                           return name;
                         });

}  // namespace
}  // namespace plumbline
