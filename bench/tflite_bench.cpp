// One invoke of each pose model with and without XNNPACK, the cost of building each model's
// interpreter again, and the CPU of one second of landmark work at 15 samples a second.
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "engine/model_bundle.h"
#include "engine/tflite_model.h"
#include "platform/free_memory.h"

namespace {

using plumbline::engine::ModelBundle;
using plumbline::engine::TfLiteModel;

const ModelBundle& bundle() {
  static const ModelBundle b(PLUMBLINE_MODEL_TASK);
  return b;
}

// The astronaut photo scaled to the model's square input, values mapped to lo..hi.
void fill_with_photo(float* input, int size, float lo, float hi) {
  cv::Mat bgr = cv::imread(PLUMBLINE_FIXTURES "/astronaut.png", cv::IMREAD_COLOR);
  cv::Mat rgb, scaled;
  cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
  cv::resize(rgb, scaled, cv::Size(size, size), 0, 0, cv::INTER_LINEAR);
  cv::Mat target(size, size, CV_32FC3, input);
  scaled.convertTo(target, CV_32FC3, (hi - lo) / 255.0, lo);
}

struct Setup {
  const plumbline::engine::ModelBytes& (ModelBundle::*bytes)() const;
  const char* name;
  int size;
  float lo, hi;
};
const Setup DETECTOR{&ModelBundle::pose_detector, "pose_detector.tflite", 224, -1.0f, 1.0f};
const Setup LANDMARKS{&ModelBundle::pose_landmarks_detector, "pose_landmarks_detector.tflite", 256, 0.0f, 1.0f};

TfLiteModel make(const Setup& setup, bool xnnpack, benchmark::State& state) {
  TfLiteModel model((bundle().*setup.bytes)(), setup.name, {.use_xnnpack = xnnpack});
  if (model.uses_xnnpack() != xnnpack) state.SkipWithError("XNNPACK did not take the graph");
  fill_with_photo(model.input({1, setup.size, setup.size, 3}), setup.size, setup.lo, setup.hi);
  model.invoke();  // first run outside the timing
  return model;
}

void BM_DetectorInvoke(benchmark::State& state) {
  TfLiteModel model = make(DETECTOR, state.range(0) != 0, state);
  for (auto _ : state) model.invoke();
}
BENCHMARK(BM_DetectorInvoke)->ArgName("xnnpack")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_LandmarksInvoke(benchmark::State& state) {
  TfLiteModel model = make(LANDMARKS, state.range(0) != 0, state);
  for (auto _ : state) model.invoke();
}
BENCHMARK(BM_LandmarksInvoke)->ArgName("xnnpack")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// Freeing a model's interpreter and building it again, the cost of letting it go while unused,
// beside the invokes above: with the allocator set as the pose landmarker sets it, the memory
// goes back to the system and each build starts on fresh pages, as in the program.
void rebuild(const Setup& setup, benchmark::State& state) {
  plumbline::keep_large_blocks_apart();
  TfLiteModel model = make(setup, true, state);
  for (auto _ : state) {
    model.release();
    plumbline::return_free_memory();
    model.build();
  }
}
void BM_DetectorRebuild(benchmark::State& state) { rebuild(DETECTOR, state); }
BENCHMARK(BM_DetectorRebuild)->Unit(benchmark::kMillisecond);
void BM_LandmarksRebuild(benchmark::State& state) { rebuild(LANDMARKS, state); }
BENCHMARK(BM_LandmarksRebuild)->Unit(benchmark::kMillisecond);

// CPU of all threads of the process for 15 landmark invokes: one second of tracking.
void BM_Landmarks15Invokes(benchmark::State& state) {
  TfLiteModel model = make(LANDMARKS, state.range(0) != 0, state);
  for (auto _ : state)
    for (int i = 0; i < 15; ++i) model.invoke();
}
BENCHMARK(BM_Landmarks15Invokes)->ArgName("xnnpack")->Arg(1)->Arg(0)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// The same 15 invokes paced as the program runs them, one every 1/15 s with the thread asleep
// in between, so that each starts on caches the rest of the machine has used meanwhile: the
// CPU of one second of tracking and nothing else.
void BM_Landmarks15InvokesPaced(benchmark::State& state) {
  TfLiteModel model = make(LANDMARKS, true, state);
  for (auto _ : state) {
    auto next = std::chrono::steady_clock::now();
    for (int i = 0; i < 15; ++i) {
      model.invoke();
      next += std::chrono::microseconds(1000000 / 15);
      std::this_thread::sleep_until(next);
    }
  }
}
BENCHMARK(BM_Landmarks15InvokesPaced)->Iterations(3)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

}  // namespace
