// The pose reading on a 640 x 480 webcam-sized frame: process() while the track holds (the
// detector skipped), a frame that needs the detector, and, in the same run, one bare invoke of
// the landmark model, the floor under the steady case.
#include <benchmark/benchmark.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "engine/model_bundle.h"
#include "engine/pose_landmarker.h"
#include "engine/tflite_model.h"
#include "pose_detector.h"

namespace {

using namespace plumbline;

// The astronaut, 480 pixels tall, in the middle of a black 640 x 480 frame.
const cv::Mat& webcam_frame() {
  static const cv::Mat frame = [] {
    cv::Mat bgr = cv::imread(PLUMBLINE_FIXTURES "/astronaut.png", cv::IMREAD_COLOR);
    cv::Mat rgb, scaled;
    cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
    cv::resize(rgb, scaled, cv::Size(480, 480), 0, 0, cv::INTER_AREA);
    cv::Mat out = cv::Mat::zeros(480, 640, CV_8UC3);
    scaled.copyTo(out(cv::Rect(80, 0, 480, 480)));
    return out;
  }();
  return frame;
}

void BM_LandmarkModelInvoke(benchmark::State& state) {
  const engine::ModelBundle bundle(PLUMBLINE_MODEL_TASK);
  engine::TfLiteModel model(bundle.pose_landmarks_detector(), "pose_landmarks_detector.tflite");
  cv::Mat scaled;
  cv::resize(webcam_frame()(cv::Rect(80, 0, 480, 480)), scaled, cv::Size(256, 256));
  cv::Mat input(256, 256, CV_32FC3, model.input({1, 256, 256, 3}));
  scaled.convertTo(input, CV_32F, 1.0 / 255.0);
  for (auto _ : state) model.invoke();
}
BENCHMARK(BM_LandmarkModelInvoke)->Unit(benchmark::kMillisecond);

// process() as the main loop calls it, 1/15 s apart on a driven clock; the track holds.
void BM_ProcessSteadyTracking(benchmark::State& state) {
  double now = 0.0;
  PoseDetector detector(std::filesystem::path(PLUMBLINE_MODEL_TASK), [&now] { return now; });
  const cv::Mat& frame = webcam_frame();
  int readings = 0;
  for (int i = 0; i < 5; ++i) {  // the first frame runs the detector
    now += 1.0 / 15;
    detector.process(frame);
  }
  for (auto _ : state) {
    now += 1.0 / 15;
    readings += detector.process(frame).has_value();
  }
  state.counters["readings"] = benchmark::Counter(readings, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ProcessSteadyTracking)->Unit(benchmark::kMillisecond);

// A frame that needs the detector: the track is gone, so detector, crop and landmark model
// all run (IMAGE mode runs exactly this on every frame).
void BM_DetectWithDetector(benchmark::State& state) {
  engine::PoseLandmarkerOptions options;
  options.model_asset_path = PLUMBLINE_MODEL_TASK;
  options.running_mode = engine::RunningMode::IMAGE;
  engine::PoseLandmarker landmarker(options);
  const cv::Mat& frame = webcam_frame();
  for (auto _ : state) benchmark::DoNotOptimize(landmarker.detect(frame));
}
BENCHMARK(BM_DetectWithDetector)->Unit(benchmark::kMillisecond);

// The same in VIDEO mode through process(): each person frame follows an empty one, so the
// track is lost and the detector must find the person again (two frames per iteration).
void BM_ProcessReacquirePlusEmptyFrame(benchmark::State& state) {
  double now = 0.0;
  PoseDetector detector(std::filesystem::path(PLUMBLINE_MODEL_TASK), [&now] { return now; });
  const cv::Mat& frame = webcam_frame();
  const cv::Mat empty = cv::Mat::zeros(480, 640, CV_8UC3);
  for (auto _ : state) {
    now += 1.0 / 15;
    detector.process(empty);
    now += 1.0 / 15;
    benchmark::DoNotOptimize(detector.process(frame));
  }
}
BENCHMARK(BM_ProcessReacquirePlusEmptyFrame)->Unit(benchmark::kMillisecond);

}  // namespace
