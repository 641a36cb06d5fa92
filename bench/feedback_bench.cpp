// The per-sample costs of the feedback: the tray icon's new image (drawn about 15 times a
// second), the corner dot's pixels (worked out anew on every pass while it pulses) and the
// dashboard's texts (every 500 ms).
#include <benchmark/benchmark.h>

#include "dashboard.h"
#include "overlay.h"
#include "tray.h"

namespace {

void BM_TrayIconImage(benchmark::State& state) {
  const plumbline::Rgb red = plumbline::TrayIcon::_color_of(plumbline::PostureState::BAD);
  for (auto _ : state) benchmark::DoNotOptimize(plumbline::TrayIcon::_make_icon_image(red));
}
BENCHMARK(BM_TrayIconImage);

void BM_DotPixels(benchmark::State& state) {
  const double ratio = static_cast<double>(state.range(0));
  double inset = 2.0;
  for (auto _ : state) {
    inset = inset >= 5.0 ? 2.0 : inset + 0.01;
    benchmark::DoNotOptimize(plumbline::Overlay::_disc_pixels(QRectF(inset, inset, 22 - 2 * inset, 22 - 2 * inset), ratio));
  }
}
BENCHMARK(BM_DotPixels)->Arg(1)->Arg(2);

void BM_StatusTexts(benchmark::State& state) {
  double t = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(plumbline::_format_duration(t += 0.5));
    benchmark::DoNotOptimize(plumbline::_format_value(t, "s"));
  }
}
BENCHMARK(BM_StatusTexts);

}  // namespace
