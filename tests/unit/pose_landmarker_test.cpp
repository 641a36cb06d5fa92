#include "engine/pose_landmarker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>

#include "test_support.h"

namespace plumbline::engine {
namespace {

using ::testing::HasSubstr;

PoseLandmarker make(RunningMode mode) {
  PoseLandmarkerOptions options;
  options.model_asset_path = PLUMBLINE_MODEL_TASK;
  options.running_mode = mode;
  return PoseLandmarker(options);
}

TEST(PoseLandmarker, FramesOfAnySizeGiveAResultInBothModes) {
  const cv::Mat person = plumbline::testing::fixture_rgb("astronaut.png");
  const std::vector<cv::Size> sizes = {{1, 1}, {2, 1}, {1, 3}, {7, 5}, {640, 1}, {1, 480}, {640, 480}, {3840, 2160}};
  auto image = make(RunningMode::IMAGE);
  auto video = make(RunningMode::VIDEO);
  std::int64_t t = 0;
  for (const cv::Size& size : sizes) {
    for (const cv::Mat& source : {person, cv::Mat(cv::Mat::zeros(8, 8, CV_8UC3))}) {
      cv::Mat frame;
      cv::resize(source, frame, size, 0, 0, cv::INTER_AREA);
      EXPECT_NO_THROW(image.detect(frame)) << size;
      EXPECT_NO_THROW(video.detect_for_video(frame, t += 66)) << size;
    }
  }
  // A region of interest of a larger frame is not contiguous in memory.
  EXPECT_EQ(image.detect(person(cv::Rect(0, 0, 512, 400))).pose_landmarks.size(), 1u);
}

// OpenCV's warps take no side of 32767 pixels or more; such frames still give a result, and a
// person in one is read as in the same scene at an ordinary size. The large frame is 2 GB.
TEST(PoseLandmarker, FramesBeyondTheWarpsReachGiveAResult) {
  const cv::Mat person = plumbline::testing::fixture_rgb("astronaut.png");
  struct Case {
    cv::Size size;
    cv::Rect person;  // where the person is drawn, if anywhere
    cv::Size small;   // the same scene at an ordinary size
  };
  const std::vector<Case> cases = {
      {{32767, 10}, {}, {}},
      {{32767, 1}, {}, {}},
      {{40000, 4}, {}, {}},
      {{4, 40000}, {}, {}},
      {{1, 32767}, {}, {}},
      {{33000, 20000}, {6500, 0, 20000, 20000}, {1650, 1000}},
  };
  auto image = make(RunningMode::IMAGE);
  std::int64_t t = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.size);
    std::vector<std::vector<NormalizedLandmark>> expected;
    if (!c.person.empty()) {
      const double k = static_cast<double>(c.small.width) / c.size.width;
      cv::Mat small(c.small, CV_8UC3, cv::Scalar::all(0));
      const cv::Rect at(cvRound(c.person.x * k), cvRound(c.person.y * k), cvRound(c.person.width * k),
                        cvRound(c.person.height * k));
      cv::resize(person, small(at), at.size(), 0, 0, cv::INTER_AREA);
      expected = image.detect(small).pose_landmarks;
      ASSERT_EQ(expected.size(), 1u) << "the scene at an ordinary size shows the person";
    }
    std::vector<std::vector<NormalizedLandmark>> got[3];
    {
      cv::Mat frame(c.size, CV_8UC3, cv::Scalar::all(0));
      if (!c.person.empty()) cv::resize(person, frame(c.person), c.person.size(), 0, 0, cv::INTER_LINEAR);
      auto video = make(RunningMode::VIDEO);
      ASSERT_NO_THROW(got[0] = image.detect(frame).pose_landmarks);
      // The second video frame follows the track: the landmark crop alone, without the detector.
      ASSERT_NO_THROW(got[1] = video.detect_for_video(frame, t += 66).pose_landmarks);
      ASSERT_NO_THROW(got[2] = video.detect_for_video(frame, t += 66).pose_landmarks);
    }
    // The head and shoulders (0 to 12) are in view; the model's guesses for the rest of the
    // body move more with the scale. Frames of 3300 and 16500 pixels across, which the warps
    // take whole, differ from the small scene by up to 0.01 too.
    for (const auto& poses : got) {
      ASSERT_EQ(poses.size(), expected.size());
      for (size_t p = 0; p < poses.size(); ++p)
        for (size_t k = 0; k <= 12; ++k) {
          EXPECT_NEAR(poses[p][k].x, expected[p][k].x, 0.02) << "landmark " << k;
          EXPECT_NEAR(poses[p][k].y, expected[p][k].y, 0.02) << "landmark " << k;
        }
    }
  }
}

TEST(PoseLandmarker, ResultHas33LandmarksWithVisibilityAndPresence) {
  auto landmarker = make(RunningMode::IMAGE);
  const auto result = landmarker.detect(plumbline::testing::fixture_rgb("astronaut.png"));
  ASSERT_EQ(result.pose_landmarks.size(), 1u);
  ASSERT_EQ(result.pose_landmarks[0].size(), 33u);
  for (const auto& lm : result.pose_landmarks[0]) {
    ASSERT_TRUE(lm.visibility && lm.presence);
    EXPECT_GE(*lm.visibility, 0.0f);
    EXPECT_LE(*lm.visibility, 1.0f);
  }
  EXPECT_TRUE(landmarker.detect(plumbline::testing::fixture_rgb("landscape_no_person.png")).pose_landmarks.empty());
}

TEST(PoseLandmarker, VideoTrackIsLostAndFoundAgain) {
  auto landmarker = make(RunningMode::VIDEO);
  const cv::Mat person = plumbline::testing::fixture_rgb("astronaut.png");
  const cv::Mat nobody = cv::Mat::zeros(512, 512, CV_8UC3);
  const std::vector<std::pair<const cv::Mat*, bool>> frames = {
      {&person, true}, {&person, true}, {&nobody, false}, {&nobody, false}, {&person, true}, {&person, true}};
  std::int64_t t = 0;
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(landmarker.detect_for_video(*frames[i].first, t).pose_landmarks.size(), frames[i].second ? 1u : 0u)
        << "frame " << i;
    t += 66;
  }
}

// Freeing a model while it goes unused and building it again on the frame that needs it
// changes no result: against a landmarker that keeps both, bit for bit, over a person who
// leaves and comes back (hold 0 frees each model on every frame that does not use it).
TEST(PoseLandmarker, FreedAndRebuiltModelsGiveTheSameLandmarksBitForBit) {
  const cv::Mat person = plumbline::testing::fixture_rgb("astronaut.png");
  const cv::Mat side = plumbline::testing::fixture_rgb("cameraman_side.png");
  const cv::Mat nobody = plumbline::testing::fixture_rgb("coffee_no_person.png");
  const std::vector<const cv::Mat*> frames = {&person, &person, &person, &nobody, &nobody, &nobody, &side,
                                              &side,   &nobody, &person, &person, &nobody, &person};
  const auto landmarker = [](std::optional<std::int64_t> detector_hold, std::optional<std::int64_t> landmarks_hold) {
    PoseLandmarkerOptions options;
    options.model_asset_path = PLUMBLINE_MODEL_TASK;
    options.running_mode = RunningMode::VIDEO;
    options.detector_hold_ms = detector_hold;
    options.landmarks_hold_ms = landmarks_hold;
    return PoseLandmarker(options);
  };
  struct Case {
    std::optional<std::int64_t> detector_hold, landmarks_hold;
  };
  for (const Case& c : {Case{0, 0}, Case{100, 100}, Case{0, std::nullopt}, Case{std::nullopt, 0}}) {
    auto freed = landmarker(c.detector_hold, c.landmarks_hold);
    auto kept = landmarker(std::nullopt, std::nullopt);
    std::int64_t t = 0;
    int poses = 0;
    for (size_t i = 0; i < frames.size(); ++i, t += 66) {
      const auto a = kept.detect_for_video(*frames[i], t).pose_landmarks;
      const auto b = freed.detect_for_video(*frames[i], t).pose_landmarks;
      ASSERT_EQ(a.size(), b.size()) << "frame " << i;
      poses += static_cast<int>(a.size());
      for (size_t p = 0; p < a.size(); ++p)
        for (size_t k = 0; k < a[p].size(); ++k) {
          const auto &x = a[p][k], &y = b[p][k];
          ASSERT_TRUE(x.x == y.x && x.y == y.y && x.z == y.z && x.visibility == y.visibility &&
                      x.presence == y.presence)
              << "frame " << i << ", landmark " << k;
        }
    }
    EXPECT_GE(poses, 7) << "the sequence must track, lose and find the person";
  }
}

struct FileChange {
  const char* label;
  std::function<void(const std::filesystem::path&)> apply;
};

class PoseLandmarkerFileChange : public ::testing::TestWithParam<FileChange> {};

// Every interpreter, the rebuilt ones included, is built from the bundle's own copy of the
// file: a file rewritten in place, cut short or replaced after the start changes no result (a
// mapped file would hand TensorFlow Lite other bytes, or fault on pages that are gone).
TEST_P(PoseLandmarkerFileChange, ChangesNoResultOfRebuiltModels) {
  const cv::Mat person = plumbline::testing::fixture_rgb("astronaut.png");
  const cv::Mat nobody = cv::Mat::zeros(512, 512, CV_8UC3);
  // The file changes before the third frame, where the track is lost and the landmark model
  // let go; the detector is built again at the fourth frame, the landmark model at the seventh.
  const std::vector<std::pair<const cv::Mat*, size_t>> frames = {{&person, 1}, {&person, 1}, {&nobody, 0}, {&nobody, 0},
                                                                 {&nobody, 0}, {&nobody, 0}, {&person, 1}, {&person, 1}};
  plumbline::testing::TempDir dir;
  const auto copy = dir.path() / "pose_landmarker_lite.task";
  std::filesystem::copy_file(PLUMBLINE_MODEL_TASK, copy);
  PoseLandmarkerOptions options;
  options.running_mode = RunningMode::VIDEO;
  options.model_asset_path = PLUMBLINE_MODEL_TASK;
  options.detector_hold_ms = options.landmarks_hold_ms = std::nullopt;
  PoseLandmarker kept(options);
  options.model_asset_path = copy;
  options.detector_hold_ms = options.landmarks_hold_ms = 0;
  PoseLandmarker rebuilt(options);
  for (size_t i = 0; i < frames.size(); ++i) {
    if (i == 2) GetParam().apply(copy);
    const auto t = static_cast<std::int64_t>(i) * 66;
    const auto a = kept.detect_for_video(*frames[i].first, t).pose_landmarks;
    const auto b = rebuilt.detect_for_video(*frames[i].first, t).pose_landmarks;
    ASSERT_EQ(a.size(), frames[i].second) << "frame " << i;
    ASSERT_EQ(b.size(), frames[i].second) << "frame " << i;
    for (size_t p = 0; p < a.size(); ++p)
      for (size_t k = 0; k < a[p].size(); ++k)
        ASSERT_TRUE(a[p][k].x == b[p][k].x && a[p][k].y == b[p][k].y && a[p][k].z == b[p][k].z)
            << "frame " << i << ", landmark " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PoseLandmarkerFileChange,
    ::testing::Values(FileChange{"EveryByteChangedInPlace",
                                 [](const std::filesystem::path& p) {
                                   std::string bytes = plumbline::testing::read_file(p);
                                   for (char& c : bytes) c = static_cast<char>(c ^ 0x5a);
                                   std::fstream file(p, std::ios::in | std::ios::out | std::ios::binary);
                                   file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
                                 }},
                      FileChange{"CutToNothing", [](const std::filesystem::path& p) { std::filesystem::resize_file(p, 0); }},
                      FileChange{"ReplacedByCp",
                                 [](const std::filesystem::path& p) {
                                   plumbline::testing::write_file(p, "<html>Not Found</html>");
                                 }}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(PoseLandmarker, VideoTimestampsMustIncrease) {
  auto landmarker = make(RunningMode::VIDEO);
  const cv::Mat frame = plumbline::testing::fixture_rgb("coffee_no_person.png");
  landmarker.detect_for_video(frame, 100);
  for (std::int64_t bad : {100, 99, -5}) {
    try {
      landmarker.detect_for_video(frame, bad);
      FAIL() << bad << " ms was accepted after 100 ms";
    } catch (const std::invalid_argument& e) {
      EXPECT_THAT(e.what(), HasSubstr("monotonically increasing"));
    }
  }
  EXPECT_NO_THROW(landmarker.detect_for_video(frame, 101)) << "a refused frame does not move the clock";
}

TEST(PoseLandmarker, BadImagesAndWrongModeAreClearErrors) {
  auto image = make(RunningMode::IMAGE);
  auto video = make(RunningMode::VIDEO);
  const cv::Mat frame = plumbline::testing::fixture_rgb("coffee_no_person.png");
  EXPECT_THROW(image.detect(cv::Mat()), std::invalid_argument);
  EXPECT_THROW(image.detect(cv::Mat::zeros(10, 10, CV_8UC1)), std::invalid_argument);
  EXPECT_THROW(image.detect(cv::Mat::zeros(10, 10, CV_32FC3)), std::invalid_argument);
  EXPECT_THROW(video.detect_for_video(cv::Mat(), 5), std::invalid_argument);
  EXPECT_NO_THROW(video.detect_for_video(frame, 5)) << "a bad image does not use up its timestamp";
  EXPECT_THROW(image.detect_for_video(frame, 1), std::logic_error);
  EXPECT_THROW(video.detect(frame), std::logic_error);
  image.close();
  EXPECT_THROW(image.detect(frame), std::logic_error);
}

TEST(PoseLandmarker, MissingOrBadModelFailsWithTheFileName) {
  PoseLandmarkerOptions options;
  options.model_asset_path = "/nonexistent/pose.task";
  try {
    PoseLandmarker landmarker(options);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_THAT(e.what(), HasSubstr("/nonexistent/pose.task"));
  }
  options.model_asset_path = PLUMBLINE_MODEL_TASK;
  options.num_poses = 0;
  EXPECT_THROW(PoseLandmarker{options}, std::invalid_argument);
}

}  // namespace
}  // namespace plumbline::engine
