// The per-sample costs of the feedback: the tray icon's new image (drawn about 15 times a
// second) and the dashboard's texts (every 500 ms).
#include <benchmark/benchmark.h>

#include "dashboard.h"
#include "tray.h"

namespace {

void BM_TrayIconImage(benchmark::State& state) {
  const plumbline::Rgb red = plumbline::TrayIcon::_color_of(plumbline::PostureState::BAD);
  for (auto _ : state) benchmark::DoNotOptimize(plumbline::TrayIcon::_make_icon_image(red));
}
BENCHMARK(BM_TrayIconImage);

void BM_StatusTexts(benchmark::State& state) {
  double t = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(plumbline::_format_duration(t += 0.5));
    benchmark::DoNotOptimize(plumbline::_format_value(t, "s"));
  }
}
BENCHMARK(BM_StatusTexts);

}  // namespace
