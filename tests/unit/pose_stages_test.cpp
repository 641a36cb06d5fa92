// The pose-landmarker stages on small hand-made inputs.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "engine/detections.h"
#include "engine/image_to_tensor.h"
#include "engine/landmarks.h"
#include "engine/roi.h"
#include "engine/smoothing.h"
#include "engine/ssd_anchors.h"
#include "engine/tracking.h"

namespace plumbline::engine {
namespace {

constexpr float PI = std::numbers::pi_v<float>;

TEST(SsdAnchors, GridMatchesTheDetectorRows) {
  const auto anchors = generate_ssd_anchors();
  ASSERT_EQ(anchors.size(), 2254u);
  struct Row {
    size_t index;
    float x, y;
  };
  // 28 x 28 cells with 2 anchors, then 14 x 14 with 2, then 7 x 7 with 6.
  const std::vector<Row> rows = {
      {0, 0.5f / 28, 0.5f / 28}, {1, 0.5f / 28, 0.5f / 28},     {2, 1.5f / 28, 0.5f / 28},
      {56, 0.5f / 28, 1.5f / 28}, {1567, 27.5f / 28, 27.5f / 28}, {1568, 0.5f / 14, 0.5f / 14},
      {1959, 13.5f / 14, 13.5f / 14}, {1960, 0.5f / 7, 0.5f / 7}, {1965, 0.5f / 7, 0.5f / 7},
      {1966, 1.5f / 7, 0.5f / 7}, {2253, 6.5f / 7, 6.5f / 7},
  };
  for (const Row& r : rows) {
    EXPECT_FLOAT_EQ(anchors[r.index].x_center, r.x) << r.index;
    EXPECT_FLOAT_EQ(anchors[r.index].y_center, r.y) << r.index;
    EXPECT_EQ(anchors[r.index].width, 1.0f);
    EXPECT_EQ(anchors[r.index].height, 1.0f);
  }
}

TEST(Detections, DecodingAgainstAnchorsAndScoreThreshold) {
  const std::vector<Anchor> anchors(6, Anchor{0.5f, 0.25f, 1.0f, 1.0f});
  std::vector<float> boxes(6 * 12, 0.0f);
  // Row 0: centre moved by (22.4, -22.4) px of 224, box 44.8 x 67.2 px, keypoint 0 at +11.2 px.
  const float row0[12] = {22.4f, -22.4f, 44.8f, 67.2f, 11.2f, 0, 0, 0, 0, 0, 0, 0};
  std::copy(row0, row0 + 12, boxes.begin());
  boxes[4 * 12 + 2] = -1.0f;                                       // row 4: negative width
  boxes[5 * 12 + 3] = std::numeric_limits<float>::quiet_NaN();     // row 5: NaN height
  const std::vector<float> scores = {0.0f, -0.01f, 1000.0f, -1000.0f, 5.0f, 5.0f};
  const auto found = decode_detections(boxes.data(), scores.data(), anchors);
  ASSERT_EQ(found.size(), 2u) << "sigmoid 0.5 is kept, below it, bad boxes and the rest dropped";
  const Detection& d = found[0];
  EXPECT_FLOAT_EQ(d.score, 0.5f);
  EXPECT_NEAR(d.xmin, 0.6f - 0.1f, 1e-6);
  EXPECT_NEAR(d.ymin, 0.15f - 0.15f, 1e-6);
  EXPECT_NEAR(d.width, 0.2f, 1e-6);
  EXPECT_NEAR(d.height, 0.3f, 1e-6);
  EXPECT_NEAR(d.keypoints[0].x, 0.55f, 1e-6);
  EXPECT_NEAR(d.keypoints[0].y, 0.25f, 1e-6);
  EXPECT_FLOAT_EQ(found[1].score, 1.0f / (1.0f + std::exp(-100.0f))) << "logits clamped to 100";
}

Detection box(float x, float y, float w, float h, float score, float kx = 0.0f) {
  Detection d{x, y, w, h, score, {}};
  d.keypoints[0] = {kx, kx};
  return d;
}

TEST(Detections, WeightedNonMaxSuppression) {
  EXPECT_FLOAT_EQ(box_iou(box(0, 0, 1, 1, 1), box(0, 0, 1, 1, 1)), 1.0f);
  EXPECT_FLOAT_EQ(box_iou(box(0, 0, 1, 1, 1), box(0.5f, 0, 1, 1, 1)), 1.0f / 3.0f);
  EXPECT_FLOAT_EQ(box_iou(box(0, 0, 1, 1, 1), box(2, 2, 1, 1, 1)), 0.0f);

  const auto out = weighted_non_max_suppression({
      box(0.5f, 0.5f, 0.2f, 0.2f, 0.3f),      // far away: its own group
      box(0.1f, 0.0f, 0.4f, 0.4f, 0.6f, 0.4f),  // overlaps the best by IoU 0.6
      box(0.0f, 0.0f, 0.4f, 0.4f, 0.9f, 0.1f),
      box(0.0f, 0.0f, 0.0f, 0.0f, 0.2f),      // empty box: kept on its own, no endless loop
  });
  ASSERT_EQ(out.size(), 3u);
  EXPECT_FLOAT_EQ(out[0].score, 0.9f) << "the best score stays";
  EXPECT_NEAR(out[0].xmin, 0.6f * 0.1f / 1.5f, 1e-6);
  EXPECT_NEAR(out[0].width, 0.4f, 1e-6);
  EXPECT_NEAR(out[0].keypoints[0].x, (0.9f * 0.1f + 0.6f * 0.4f) / 1.5f, 1e-6);
  EXPECT_FLOAT_EQ(out[1].score, 0.3f);
  EXPECT_FLOAT_EQ(out[2].score, 0.2f);
}

TEST(Detections, LetterboxRemoval) {
  const Detection d = remove_letterbox(box(0.25f, 0.25f, 0.5f, 0.25f, 1, 0.5f), {0.0f, 0.125f, 0.0f, 0.125f});
  EXPECT_FLOAT_EQ(d.xmin, 0.25f);
  EXPECT_FLOAT_EQ(d.ymin, (0.25f - 0.125f) / 0.75f);
  EXPECT_FLOAT_EQ(d.height, 0.25f / 0.75f);
  EXPECT_FLOAT_EQ(d.keypoints[0].y, (0.5f - 0.125f) / 0.75f);
}

TEST(ImageToTensor, LetterboxPadding) {
  struct Case {
    float w, h;
    LetterboxPadding pad;
  };
  for (const Case& c : std::vector<Case>{{640, 480, {0, 0.125f, 0, 0.125f}},
                                         {480, 640, {0.125f, 0, 0.125f, 0}},
                                         {300, 300, {0, 0, 0, 0}}}) {
    PixelRect roi{c.w / 2, c.h / 2, c.w, c.h, 0};
    const LetterboxPadding pad = pad_to_aspect(roi, DETECTOR_INPUT);
    EXPECT_FLOAT_EQ(pad.top, c.pad.top);
    EXPECT_FLOAT_EQ(pad.left, c.pad.left);
    EXPECT_FLOAT_EQ(roi.width, std::max(c.w, c.h));
    EXPECT_FLOAT_EQ(roi.height, std::max(c.w, c.h));
  }
  PixelRect roi{320, 240, 640, 480, 0};
  pad_to_aspect(roi, LANDMARK_INPUT);
  EXPECT_EQ(roi.height, 480.0f) << "stretching keeps the region";
}

TEST(ImageToTensor, LetterboxedFrameHasRangeMinimumInThePad) {
  const cv::Mat white(480, 640, CV_8UC3, cv::Scalar::all(255));
  ImageToTensor convert(DETECTOR_INPUT);
  std::vector<float> tensor(224 * 224 * 3);
  convert.convert(white, {320, 240, 640, 480, 0}, tensor.data());
  auto at = [&](int row, int col, int ch) { return tensor[(row * 224 + col) * 3 + ch]; };
  EXPECT_FLOAT_EQ(at(5, 100, 0), -1.0f) << "pad above";
  EXPECT_FLOAT_EQ(at(218, 100, 2), -1.0f) << "pad below";
  EXPECT_FLOAT_EQ(at(112, 0, 1), 1.0f);
  EXPECT_FLOAT_EQ(at(112, 223, 1), 1.0f);
}

TEST(ImageToTensor, RotatedCropAndRepeatedEdges) {
  // Left half red, right half blue.
  cv::Mat image(100, 100, CV_8UC3, cv::Scalar(0, 0, 255));
  image(cv::Rect(0, 0, 50, 100)).setTo(cv::Scalar(255, 0, 0));
  ImageToTensorOptions options = LANDMARK_INPUT;
  options.width = options.height = 10;
  ImageToTensor convert(options);
  std::vector<float> t(10 * 10 * 3);
  auto red = [&](int row, int col) { return t[(row * 10 + col) * 3]; };

  convert.convert(image, {50, 50, 100, 100, 0}, t.data());
  EXPECT_FLOAT_EQ(red(5, 1), 1.0f);
  EXPECT_FLOAT_EQ(red(5, 8), 0.0f);
  convert.convert(image, {50, 50, 100, 100, PI}, t.data());
  EXPECT_FLOAT_EQ(red(5, 1), 0.0f) << "half a turn swaps the sides";
  EXPECT_FLOAT_EQ(red(5, 8), 1.0f);
  convert.convert(image, {50, 50, 100, 100, PI / 2}, t.data());
  // A region turned a quarter clockwise has its top towards the image's right.
  EXPECT_FLOAT_EQ(red(1, 5), 0.0f);
  EXPECT_FLOAT_EQ(red(8, 5), 1.0f);
  // A region three times the image: the edges are repeated, not black.
  convert.convert(image, {50, 50, 300, 300, 0}, t.data());
  EXPECT_FLOAT_EQ(red(0, 0), 1.0f);
  EXPECT_FLOAT_EQ(t[(9 * 10 + 9) * 3 + 2], 1.0f);

  EXPECT_THROW(convert.convert(cv::Mat(), {0, 0, 1, 1, 0}, t.data()), std::invalid_argument);
}

// A frame painted by where each pixel lies, as fractions of its width and height: red across,
// green down, blue in waves, so that any two sizes show the same scene.
cv::Mat scene(cv::Size size) {
  cv::Mat image(size, CV_8UC3);
  for (int y = 0; y < size.height; ++y) {
    const double v = (y + 0.5) / size.height;
    auto* row = image.ptr<cv::Vec3b>(y);
    for (int x = 0; x < size.width; ++x) {
      const double u = (x + 0.5) / size.width;
      row[x] = cv::Vec3b(cv::saturate_cast<uchar>(255 * u), cv::saturate_cast<uchar>(255 * v),
                         cv::saturate_cast<uchar>(127.5 * (1 + std::sin(6 * PI * u + 4 * PI * v))));
    }
  }
  return image;
}

// OpenCV's warps take no side of 32767 pixels or more. Beyond that, a crop is the one that an
// ordinary-sized part of the same frame around it gives, pixel for pixel, inside, across and
// beyond the frame's edges, with both kinds of edge; a region too large even for the part
// (the letterbox, a crop wider than the frame) is the one the same scene gives at a fifth of
// the size.
TEST(ImageToTensor, FramesBeyondTheWarpsReachGiveTheTensorOfAnOrdinaryFrame) {
  ImageToTensorOptions constant_edges = LANDMARK_INPUT;
  constant_edges.border_mode = cv::BORDER_CONSTANT;
  struct Case {
    const char* what;
    cv::Size size;
    ImageToTensorOptions options;
    NormalizedRect region;
    cv::Rect part;  // holds all the region reaches, and the edges it crosses; none: a fifth
  };
  const cv::Size wide(40000, 600), tall(600, 40000);
  const std::vector<Case> cases = {
      {"turned crop", wide, LANDMARK_INPUT, {0.7f, 0.5f, 400.0f / 40000, 400.0f / 600, 0.5f}, {26000, 0, 4000, 600}},
      {"turned crop, tall", tall, LANDMARK_INPUT, {0.5f, 0.3f, 500.0f / 600, 500.0f / 40000, -0.2f},
       {0, 11000, 600, 2000}},
      {"crop right of the frame", wide, LANDMARK_INPUT, {1.2f, 0.4f, 300.0f / 40000, 300.0f / 600, 0.0f},
       {32000, 0, 8000, 600}},
      {"crop over the edge, black beyond", wide, constant_edges,
       {0.999f, 0.5f, 400.0f / 40000, 400.0f / 600, 0.3f}, {39000, 0, 1000, 600}},
      {"crop over the corner", tall, LANDMARK_INPUT, {0.0f, 1.0f, 300.0f / 600, 300.0f / 40000, 0.8f},
       {0, 39000, 600, 1000}},
      {"letterbox, wide", wide, DETECTOR_INPUT, {0.5f, 0.5f, 1.0f, 1.0f, 0.0f}, {}},
      {"letterbox, tall", tall, DETECTOR_INPUT, {0.5f, 0.5f, 1.0f, 1.0f, 0.0f}, {}},
      {"crop wider than the frame", wide, LANDMARK_INPUT, {0.3f, 0.5f, 45000.0f / 40000, 45000.0f / 600, 0.3f}, {}},
  };
  cv::Mat noise_wide(wide, CV_8UC3), noise_tall(tall, CV_8UC3);
  cv::theRNG().state = 21;
  cv::randu(noise_wide, 0, 256);
  cv::randu(noise_tall, 0, 256);
  const cv::Mat scenes[2][2] = {{noise_wide, noise_tall}, {scene(wide), scene(tall)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const bool by_part = !c.part.empty();
    const cv::Mat& frame = scenes[by_part ? 0 : 1][c.size == wide ? 0 : 1];
    const size_t n = static_cast<size_t>(c.options.width) * c.options.height * 3;
    std::vector<float> got(n), expected(n);
    ImageToTensor convert(c.options);
    ASSERT_NO_THROW(convert.convert(frame, to_pixels(c.region, c.size.width, c.size.height), got.data()));
    if (by_part) {
      PixelRect moved = to_pixels(c.region, c.size.width, c.size.height);
      moved.x_center -= c.part.x;
      moved.y_center -= c.part.y;
      convert.convert(frame(c.part).clone(), moved, expected.data());
    } else {
      const cv::Size small(c.size.width / 5, c.size.height / 5);
      convert.convert(scene(small), to_pixels(c.region, small.width, small.height), expected.data());
    }
    double total = 0.0;
    for (size_t i = 0; i < n; ++i) total += std::fabs(got[i] - expected[i]);
    // Moving the region onto the part rounds its corners differently, by a thousandth of a
    // pixel; the scene at a fifth differs by its 8-bit steps.
    EXPECT_LT(total / n, by_part ? 0.002 : 0.01)
        << "mean difference, of a range of " << c.options.range_max - c.options.range_min;
  }
}

TEST(Roi, FromAlignmentPoints) {
  struct Case {
    Point scale_point;
    float rotation;
  };
  // Centre (0.5, 0.5) of a 100 x 100 image; the scale point 10 px away.
  const std::vector<Case> cases = {{{0.5f, 0.4f}, 0.0f},        // above: upright
                                   {{0.6f, 0.5f}, PI / 2},      // to the right
                                   {{0.4f, 0.5f}, -PI / 2},     // to the left
                                   {{0.5f, 0.6f}, -PI}};        // below: upside down
  for (const Case& c : cases) {
    const NormalizedRect r = rect_from_alignment_points({0.5f, 0.5f}, c.scale_point, 100, 100);
    EXPECT_NEAR(r.rotation, c.rotation, 1e-6);
    EXPECT_NEAR(r.width, 0.2f, 1e-6);
    EXPECT_FLOAT_EQ(r.x_center, 0.5f);
  }
  // On a 200 x 100 image a square of 20 px is 0.1 wide and 0.2 high.
  const NormalizedRect square = roi_from_points({0.5f, 0.5f}, {0.5f, 0.4f}, 200, 100);
  EXPECT_NEAR(square.width, 0.1f * 1.25f, 1e-6);
  EXPECT_NEAR(square.height, 0.2f * 1.25f, 1e-6);
  // square_long takes the longer side in pixels.
  const NormalizedRect wide = transform_rect({0.5f, 0.5f, 0.2f, 0.2f, 0.3f}, 200, 100);
  EXPECT_FLOAT_EQ(wide.width, 0.2f * 1.25f);
  EXPECT_FLOAT_EQ(wide.height, 0.4f * 1.25f);
  EXPECT_FLOAT_EQ(wide.rotation, 0.3f);

  EXPECT_NEAR(normalize_radians(1.5f * PI), -0.5f * PI, 1e-6);
  EXPECT_NEAR(normalize_radians(PI), -PI, 1e-6);
  EXPECT_NEAR(normalize_radians(-0.25f), -0.25f, 1e-7);
}

TEST(Tracking, RegionsAndAssociation) {
  const NormalizedRect a{0.5f, 0.5f, 0.4f, 0.4f, 0.0f};
  const NormalizedRect near_a{0.52f, 0.5f, 0.4f, 0.4f, 1.0f};  // IoU about 0.9
  const NormalizedRect far{0.1f, 0.1f, 0.1f, 0.1f, 0.0f};
  EXPECT_NEAR(rect_iou(a, a), 1.0f, 1e-6);
  EXPECT_FLOAT_EQ(rect_iou(a, far), 0.0f);

  auto joined = associate_regions({a}, {near_a}, 0.5f);
  ASSERT_EQ(joined.size(), 1u);
  EXPECT_EQ(joined[0].x_center, near_a.x_center) << "the later region replaces the overlapped one";
  EXPECT_EQ(associate_regions({a}, {far}, 0.5f).size(), 2u);
  EXPECT_EQ(associate_regions({}, {a, near_a, far}, 0.5f).size(), 2u);

  PoseTracker tracker;
  EXPECT_TRUE(tracker.needs_detection());
  tracker.update({a});
  EXPECT_FALSE(tracker.needs_detection());
  ASSERT_EQ(tracker.regions({}).size(), 1u);
  EXPECT_EQ(tracker.regions({far}).size(), 1u) << "clipped to one pose";
  tracker.update({});
  EXPECT_TRUE(tracker.needs_detection()) << "no pose: the track is lost";
}

TEST(Landmarks, DecodeRefineProject) {
  std::vector<float> raw(39 * 5, 0.0f);
  raw[0] = 64.0f;   // x
  raw[1] = 128.0f;  // y
  raw[2] = -25.6f;  // z
  raw[3] = 2.0f;    // visibility logit
  std::vector<Landmark> lms;
  decode_landmarks(raw.data(), lms);
  ASSERT_EQ(lms.size(), 39u);
  EXPECT_FLOAT_EQ(lms[0].x, 0.25f);
  EXPECT_FLOAT_EQ(lms[0].y, 0.5f);
  EXPECT_FLOAT_EQ(lms[0].z, -0.1f);
  EXPECT_FLOAT_EQ(lms[0].visibility, sigmoid(2.0f));
  EXPECT_FLOAT_EQ(lms[0].presence, 0.5f);

  // Heatmap: confident only at row 10, col 20 of channel 0 and channel 2.
  std::vector<float> heatmap(64 * 64 * 39, -100.0f);
  heatmap[(10 * 64 + 20) * 39 + 0] = 100.0f;
  heatmap[(0 * 64 + 0) * 39 + 2] = 100.0f;
  lms[0] = {20.4f / 64, 11.6f / 64, 0.1f, 0.7f, 0.8f};  // within the 7 x 7 window
  lms[1] = {30.0f / 64, 30.0f / 64, 0, 0, 0};           // nothing confident nearby
  lms[2] = {-0.005f, 0.01f, 0, 0, 0};                   // just off the crop: still cell 0
  lms[3] = {1.2f, 0.5f, 0, 0, 0};                       // off the heatmap
  const auto before = lms;
  refine_from_heatmap(lms, heatmap.data(), 64, 64, 39);
  EXPECT_NEAR(lms[0].x, 20.0f / 64, 1e-6);
  EXPECT_NEAR(lms[0].y, 10.0f / 64, 1e-6);
  EXPECT_EQ(lms[0].visibility, 0.7f);
  EXPECT_EQ(lms[1].x, before[1].x);
  EXPECT_NEAR(lms[2].x, 0.0f, 1e-6);
  EXPECT_EQ(lms[3].x, before[3].x);

  // Region centred at (0.5, 0.5), half the image, turned a quarter clockwise.
  std::vector<Landmark> crop = {{1.0f, 0.5f, 0.2f, 0.0f, 0.0f}, {0.5f, 0.5f, 0, 0, 0}};
  project_landmarks(crop, {0.5f, 0.5f, 0.5f, 0.5f, PI / 2});
  EXPECT_NEAR(crop[0].x, 0.5f, 1e-6);
  EXPECT_NEAR(crop[0].y, 0.75f, 1e-6);
  EXPECT_FLOAT_EQ(crop[0].z, 0.1f);
  EXPECT_FLOAT_EQ(crop[1].x, 0.5f);
}

TEST(Smoothing, LowPassAndVisibility) {
  LowPassFilter f;
  EXPECT_EQ(f.apply(10.0f, 0.1f), 10.0f) << "the first value passes";
  EXPECT_FLOAT_EQ(f.apply(0.0f, 0.1f), 9.0f);
  VisibilitySmoother v;
  std::vector<Landmark> lms(2);
  lms[0].visibility = 1.0f;
  v.apply(lms);
  lms[0].visibility = 0.0f;
  lms[0].presence = 0.3f;
  v.apply(lms);
  EXPECT_FLOAT_EQ(lms[0].visibility, 0.9f);
  EXPECT_FLOAT_EQ(lms[0].presence, 0.3f) << "presence is not smoothed";
}

TEST(Smoothing, OneEuroSteadiesSlowMotionAndFollowsFastMotion) {
  constexpr std::int64_t MS = 1'000'000;
  constexpr double SCALE = 1.0 / 500;  // a body 500 px tall
  OneEuroFilter slow, fast;
  EXPECT_EQ(slow.apply(0, SCALE, 100.0), 100.0) << "the first value passes, even at time 0";
  fast.apply(0, SCALE, 100.0);
  double s = 0, q = 0;
  for (int i = 1; i <= 5; ++i) {
    s = slow.apply(i * 66 * MS, SCALE, 100.0 + 0.1 * i);  // creeping 0.1 px a frame
    q = fast.apply(i * 66 * MS, SCALE, 100.0 + 50.0 * i);  // moving 50 px a frame
  }
  EXPECT_LT(s - 100.0, 0.5 * 0.5) << "slow drift is held back";
  EXPECT_GT(q - 100.0, 0.95 * 250.0) << "fast motion is followed";
  EXPECT_EQ(slow.apply(5 * 66 * MS, SCALE, 7.0), 7.0) << "a repeated timestamp passes the value unfiltered";
  slow.reset();
  EXPECT_EQ(slow.apply(6 * 66 * MS, SCALE, 3.0), 3.0) << "a reset forgets the history";
}

// The landmark filter on a step and a ramp at 30 frames a second, against values worked out
// by hand from the one-euro formulas with min_cutoff 0.05, beta 80 and derivate_cutoff 1.
// A 640 x 480 image and a region of half its size give an object scale of 280 px. For the
// step's first moved frame: speed 40 px / 280 px * 30 Hz = 4.286, its low-pass (alpha 0.1731)
// 0.7417, cutoff 0.05 + 80 * 0.7417 = 59.39 Hz, alpha 0.9256, output 160 + 0.9256 * 40 = 197.03.
// Other constants (0.1 and 40 give 194.47 there), or no smoothing at all, are caught here.
TEST(Smoothing, LandmarkFilterMatchesHandWorkedStepAndRamp) {
  constexpr int W = 640, H = 480;
  const NormalizedRect roi{0.5f, 0.5f, 0.5f, 0.5f, 0.0f};
  const struct {
    double x_in, y_in;    // pixels: a step of 40 px in x, a ramp of 4.8 px a frame in y
    double x_out, y_out;  // what the filter gives
  } frames[] = {
      {160, 240.0, 160.0000, 240.0000}, {160, 244.8, 160.0000, 242.8820}, {160, 249.6, 160.0000, 247.8020},
      {200, 254.4, 197.0250, 253.0129}, {200, 259.2, 199.7365, 258.0952}, {200, 264.0, 199.9723, 263.0623},
      {200, 268.8, 199.9966, 267.9653}, {200, 273.6, 199.9995, 272.8335},
  };
  LandmarksSmoother smoother;
  std::int64_t t_us = 1'000'000;
  for (const auto& f : frames) {
    std::vector<Landmark> lms = {{static_cast<float>(f.x_in / W), static_cast<float>(f.y_in / H), 0, 1, 1}};
    smoother.apply(lms, t_us, roi, W, H);
    EXPECT_NEAR(lms[0].x * W, f.x_out, 1e-3) << "step, frame at " << t_us << " us";
    EXPECT_NEAR(lms[0].y * H, f.y_out, 1e-3) << "ramp, frame at " << t_us << " us";
    t_us += 33'333;
  }
}

TEST(Smoothing, LandmarksPassWhenTheRegionIsEmpty) {
  LandmarksSmoother smoother;
  std::vector<Landmark> lms(3, Landmark{0.5f, 0.5f, 0.0f, 1.0f, 1.0f});
  smoother.apply(lms, 0, {0.5f, 0.5f, 0.5f, 0.5f, 0}, 640, 480);
  std::vector<Landmark> moved(3, Landmark{0.51f, 0.5f, 0.0f, 1.0f, 1.0f});
  smoother.apply(moved, 66'000, {0.5f, 0.5f, 0.0f, 0.0f, 0}, 640, 480);
  EXPECT_EQ(moved[0].x, 0.51f);
  smoother.apply(moved, 133'000, {0.5f, 0.5f, 0.5f, 0.5f, 0}, 640, 480);
  EXPECT_LT(moved[0].x, 0.51f);
  EXPECT_GT(moved[0].x, 0.5f);
}

// A broken model may give NaN or infinity for a frame. That frame's smoothed value is not
// finite either (so it gives no reading), but the filters go on from the frames before it
// rather than carrying it into every later frame of the track.
TEST(Smoothing, AValueThatIsNotFiniteIsNotCarriedIntoLaterFrames) {
  for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity()}) {
    SCOPED_TRACE(bad);
    LowPassFilter low_pass;
    EXPECT_EQ(low_pass.apply(1.0f, 0.5f), 1.0f);
    EXPECT_FALSE(std::isfinite(low_pass.apply(bad, 0.5f)));
    EXPECT_EQ(low_pass.apply(3.0f, 0.5f), 2.0f);

    LandmarksSmoother landmarks;
    VisibilitySmoother visibility;
    const NormalizedRect roi{0.5f, 0.5f, 0.5f, 0.5f, 0};
    std::int64_t t = 0;
    for (int frame = 0; frame < 4; ++frame, t += 66'000) {
      std::vector<Landmark> lms(3, Landmark{0.5f, 0.5f, 0.0f, 0.9f, 1.0f});
      if (frame == 1) lms[1] = {bad, bad, bad, bad, 1.0f};
      visibility.apply(lms);
      landmarks.apply(lms, t, roi, 640, 480);
      if (frame == 1) continue;
      for (const Landmark& lm : lms) {
        EXPECT_NEAR(lm.x, 0.5f, 1e-6) << "frame " << frame;
        EXPECT_NEAR(lm.y, 0.5f, 1e-6) << "frame " << frame;
        EXPECT_NEAR(lm.visibility, 0.9f, 1e-6) << "frame " << frame;
      }
    }
  }
}

}  // namespace
}  // namespace plumbline::engine
