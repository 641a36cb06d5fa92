// One save of the settings file as a slider movement makes it: written, flushed to the disk,
// moved into place and the folder flushed. The figure depends on the disk under the temp folder.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "settings.h"

namespace {

void BM_SettingsSave(benchmark::State& state) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("plumbline-bench-settings-" + std::to_string(::getpid()));
  plumbline::Settings settings;
  std::int64_t value = 0;
  for (auto _ : state) {
    settings.calibration_seconds = plumbline::Number::whole(++value % 10);
    settings.save_to(dir / "settings.json");
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_SettingsSave)->Unit(benchmark::kMillisecond);

}  // namespace
