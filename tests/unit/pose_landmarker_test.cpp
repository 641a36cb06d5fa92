#include "engine/pose_landmarker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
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
