/*
 * Runs the two pose networks of the model bundle through `TfLiteModel` on fixture photos, and
 * checks tensor shapes, scores, landmark positions and errors. The helpers make the path the data
 * takes: a photo is resized and scaled into the model's own input memory, `invoke()` computes, and
 * the output is fetched by shape and read in place. The input has to be filled before `invoke()`,
 * and a pointer into a model is of use only until `release()`. Tests on `BothModels` run once with
 * XNNPACK and once without.
 */
#include "engine/tflite_model.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <stdexcept>

#include "engine/model_bundle.h"
#include "test_support.h"

namespace plumbline::engine {
namespace {

using ::testing::HasSubstr;

// Read once, on first use, and kept to the end of the program, so it outlives the models that the
// tests build from it.
const ModelBundle& bundle() {
  static const ModelBundle b(PLUMBLINE_MODEL_TASK);
  return b;
}

// Fits the image into size × size keeping its aspect, centred on black, and maps 0..255 to lo..hi.
void fill_input(float* input, const cv::Mat& rgb, int size, float lo, float hi, bool letterbox) {
  cv::Mat canvas = cv::Mat::zeros(size, size, CV_8UC3);
  if (letterbox) {
    // A 640 × 480 photo at size 224 gives scale 0.35, so w = 224 and h = 168, placed 28 rows down
    // with black above and below.
    const double scale = static_cast<double>(size) / std::max(rgb.cols, rgb.rows);
    const int w = static_cast<int>(std::lround(rgb.cols * scale)), h = static_cast<int>(std::lround(rgb.rows * scale));
    // The region already has the size and, for 8-bit RGB, the type of the result, so OpenCV writes
    // into the canvas instead of allocating anew.
    cv::resize(rgb, canvas(cv::Rect((size - w) / 2, (size - h) / 2, w, h)), cv::Size(w, h), 0, 0, cv::INTER_LINEAR);
  } else {
    cv::resize(rgb, canvas, cv::Size(size, size), 0, 0, cv::INTER_LINEAR);
  }
  // A matrix header over the caller's memory, which must hold size × size × 3 floats. `convertTo`
  // finds the size and type it needs and so writes straight into the tensor. With lo = -1 and hi =
  // 1, 0 becomes -1 and 255 becomes 1.
  cv::Mat target(size, size, CV_32FC3, input);
  canvas.convertTo(target, CV_32FC3, (hi - lo) / 255.0, lo);
}

// Puts the largest raw score through the sigmoid, which keeps order, so one exponential is enough:
// raw 0 gives 0.5 and raw 2 about 0.88.
float best_score(const TfLiteModel& detector) {
  const float* scores = detector.output({1, 2254, 1});
  const float raw = *std::max_element(scores, scores + 2254);
  return 1.0f / (1.0f + std::exp(-raw));
}

float run_detector(TfLiteModel& detector, const std::string& photo) {
  fill_input(detector.input({1, 224, 224, 3}), plumbline::testing::fixture_rgb(photo), 224, -1.0f, 1.0f, true);
  detector.invoke();
  return best_score(detector);
}

class BothModels : public ::testing::TestWithParam<bool> {
 protected:
  TfLiteModelOptions options() const { return {.num_threads = DEFAULT_NUM_THREADS, .use_xnnpack = GetParam()}; }
};

TEST_P(BothModels, HaveTheExpectedTensorsAndTakeXnnpackWhenAsked) {
  TfLiteModel detector(bundle().pose_detector(), "pose_detector.tflite", options());
  TfLiteModel landmarks(bundle().pose_landmarks_detector(), "pose_landmarks_detector.tflite", options());
  EXPECT_EQ(detector.uses_xnnpack(), GetParam());
  EXPECT_EQ(landmarks.uses_xnnpack(), GetParam());
  using Shapes = std::vector<std::vector<int>>;
  EXPECT_EQ(detector.input_shapes(), (Shapes{{1, 224, 224, 3}}));
  // Matched in no order, since outputs are looked up by shape and not by index.
  EXPECT_THAT(detector.output_shapes(), ::testing::UnorderedElementsAre(std::vector<int>{1, 2254, 12},
                                                                        std::vector<int>{1, 2254, 1}));
  EXPECT_EQ(landmarks.input_shapes(), (Shapes{{1, 256, 256, 3}}));
  EXPECT_THAT(landmarks.output_shapes(),
              ::testing::UnorderedElementsAre(std::vector<int>{1, 195}, std::vector<int>{1, 1},
                                              std::vector<int>{1, 256, 256, 1}, std::vector<int>{1, 64, 64, 39},
                                              std::vector<int>{1, 117}));
}

TEST_P(BothModels, DetectorScoresAPersonAboveHalfAndNoPersonBelow) {
  TfLiteModel detector(bundle().pose_detector(), "pose_detector.tflite", options());
  EXPECT_GT(run_detector(detector, "astronaut.png"), 0.5f);
  EXPECT_LT(run_detector(detector, "coffee_no_person.png"), 0.5f);
  // The same interpreter again gives the same answer.
  EXPECT_GT(run_detector(detector, "astronaut.png"), 0.5f);
}

TEST_P(BothModels, LandmarkModelRunsOnAPhotoWithFiniteOutputs) {
  TfLiteModel landmarks(bundle().pose_landmarks_detector(), "pose_landmarks_detector.tflite", options());
  // Stretched over the whole square and scaled to 0..1, where the detector gets black bars and
  // -1..1.
  fill_input(landmarks.input({1, 256, 256, 3}), plumbline::testing::fixture_rgb("astronaut.png"), 256, 0.0f, 1.0f, false);
  landmarks.invoke();
  // Each shape with its product, because the pointer from `output` carries no length: 64 × 64 × 39
  // is 159744 floats.
  const std::array<std::pair<std::vector<int>, int>, 5> outputs{{{{1, 195}, 195},
                                                                  {{1, 1}, 1},
                                                                  {{1, 256, 256, 1}, 256 * 256},
                                                                  {{1, 64, 64, 39}, 64 * 64 * 39},
                                                                  {{1, 117}, 117}}};
  for (const auto& [dims, count] : outputs) {
    const float* values = landmarks.output(dims);
    EXPECT_TRUE(std::all_of(values, values + count, [](float v) { return std::isfinite(v); }));
  }
  // Landmark x and y are in input pixels: the nose of a centred portrait lies inside the crop.
  const float* points = landmarks.output({1, 195});
  EXPECT_GT(points[0], 0.0f);
  EXPECT_LT(points[0], 256.0f);
  EXPECT_GT(points[1], 0.0f);
  EXPECT_LT(points[1], 256.0f);
}

INSTANTIATE_TEST_SUITE_P(Delegate, BothModels, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Xnnpack" : "Plain"; });

TEST(TfLiteModel, XnnpackAndPlainAgree) {
  TfLiteModel fast(bundle().pose_detector(), "pose_detector.tflite", {.use_xnnpack = true});
  TfLiteModel plain(bundle().pose_detector(), "pose_detector.tflite", {.use_xnnpack = false});
  const float a = run_detector(fast, "astronaut.png");
  const float b = run_detector(plain, "astronaut.png");
  EXPECT_NEAR(a, b, 1e-3);
  const float* boxes_fast = fast.output({1, 2254, 12});
  const float* boxes_plain = plain.output({1, 2254, 12});
  // Stops at the first difference, or a bad run could print up to 27048 failures.
  for (int i = 0; i < 2254 * 12; ++i) ASSERT_NEAR(boxes_fast[i], boxes_plain[i], 0.05f) << i;
}

TEST(TfLiteModel, AMovedModelKeepsWorking) {
  TfLiteModel original(bundle().pose_detector(), "pose_detector.tflite");
  std::vector<TfLiteModel> models;
  models.push_back(std::move(original));
  models.emplace_back(bundle().pose_detector(), "pose_detector.tflite");  // may move the first again
  EXPECT_GT(run_detector(models.front(), "astronaut.png"), 0.5f);
  EXPECT_EQ(models.front().name(), "pose_detector.tflite");
}

TEST_P(BothModels, ABuiltAgainModelComputesBitForBitWhatTheFirstDid) {
  TfLiteModel detector(bundle().pose_detector(), "pose_detector.tflite", options());
  run_detector(detector, "astronaut.png");
  const float* first = detector.output({1, 2254, 12});
  // Copied out, because the pointer goes stale with `release()` and the values are needed in each
  // round.
  const std::vector<float> before(first, first + 2254 * 12);
  for (int round = 0; round < 3; ++round) {
    detector.release();
    EXPECT_FALSE(detector.built());
    // Use of a released model is a `logic_error`, apart from the `runtime_error` for a shape that
    // is not there.
    EXPECT_THROW(detector.invoke(), std::logic_error);
    EXPECT_THROW(detector.input({1, 224, 224, 3}), std::logic_error);
    detector.build();
    detector.build();  // a second call leaves the built one
    ASSERT_TRUE(detector.built());
    EXPECT_EQ(detector.uses_xnnpack(), GetParam());
    run_detector(detector, "astronaut.png");
    const float* again = detector.output({1, 2254, 12});
    // Exact equality is asked here because the options stay the same; between the two backends
    // near values are enough.
    ASSERT_TRUE(std::equal(before.begin(), before.end(), again)) << "round " << round;
  }
}

TEST(TfLiteModel, AnAbsentShapeNamesModelShapeAndWhatIsThere) {
  TfLiteModel detector(bundle().pose_detector(), "pose_detector.tflite");
  const std::array<int, 4> wrong{1, 256, 256, 3};
  try {
    detector.input(wrong);
    FAIL() << "found";
  } catch (const std::runtime_error& e) {
    EXPECT_THAT(e.what(), HasSubstr("pose_detector.tflite"));
    EXPECT_THAT(e.what(), HasSubstr("input of shape [1,256,256,3]"));
    EXPECT_THAT(e.what(), HasSubstr("[1,224,224,3] FLOAT32"));
  }
  // A shape must match in rank too: the detector has [1,2254,1], not [1,2254].
  EXPECT_THROW(detector.output({1, 2254}), std::runtime_error);
  EXPECT_THROW(detector.output({1, 224, 224, 3}), std::runtime_error);  // an input is not an output
}

TEST(TfLiteModel, BytesTensorFlowLiteCannotReadFailConstruction) {
  for (const std::vector<std::uint8_t>& bytes :
       {std::vector<std::uint8_t>{}, std::vector<std::uint8_t>(64, 0), std::vector<std::uint8_t>(4096, 0xff)}) {
    // The size tells which case failed: 0, 64 or 4096 bytes.
    EXPECT_THROW(TfLiteModel(bytes, "junk.tflite"), std::runtime_error) << bytes.size();
  }
}

}  // namespace
}  // namespace plumbline::engine
